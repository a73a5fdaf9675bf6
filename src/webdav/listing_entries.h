// Turns the records of a multistatus reply into the entries of a folder listing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "webdav/dav_client.h"
#include "webdav/multistatus_reader.h"

namespace tj::webdav {

// The entry's name from its href: percent-decoded ("+" stays), then its last
// component ("" gives ".", only slashes give "/"). Nothing when a "%" is not
// followed by two hexadecimal digits.
std::optional<std::string> nameFromHref(std::string_view href);

class ListingBuilder {
 public:
  // `folder` is the listed folder's path with a "/" at both ends.
  explicit ListingBuilder(std::string folder);

  // Takes the next record. The first one must be the folder itself; when it is
  // not a readable collection the listing fails with the listing word and 405. A later
  // record over the reader's bounds is left out, and the listing says so.
  Status add(DavRecord&& record);
  // The reply broke off for `cause` after the records added so far.
  void brokenOff(const Error& cause);

  Listing take() { return std::move(listing_); }

 private:
  std::string folder_;
  bool folderCheck_ = true;
  Listing listing_;
};

}  // namespace tj::webdav
