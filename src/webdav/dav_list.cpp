// The folder listing: one PROPFIND, its multistatus reply read as it arrives.
#include "webdav/dav_client.h"
#include "webdav/dav_error.h"
#include "webdav/listing_entries.h"
#include "webdav/listing_request.h"
#include "webdav/multistatus_reader.h"
#include "webdav/request_bodies.h"
#include "webdav/request_sender.h"
#include "webdav/share_paths.h"

namespace tj::webdav {
namespace {

void addListingHeaders(http::Request& request) {
  request.headers.set("Depth", "1");
  request.headers.set("Content-Type", "application/xml;charset=UTF-8");
  request.headers.set("Accept", "application/xml,text/xml");
  request.headers.set("Accept-Charset", "utf-8");
  request.headers.set("Accept-Encoding", "");
}

// Errors of the credential layer and of the status check pass unchanged; any other
// failure is told as a failure of this listing.
Error asListingError(Error error, const std::string& folder) {
  if (asDavError(error) != nullptr) return error;
  return davError(DavWord::ReadDir, folder, std::move(error));
}

}  // namespace

Result<Listing> DavClient::listFolder(std::string_view path) {
  const std::string folder = folderPath(path);
  Result<http::Reply> reply = requests_->sendRequest(
      "PROPFIND", folder, std::make_shared<TextBody>(std::string(kListingRequestText)),
      addListingHeaders);
  if (!reply) return fail(asListingError(reply.error(), folder));
  if (reply->status() != 207) return fail(davError(DavWord::Propfind, folder, reply->status()));

  ListingBuilder builder(folder);
  std::optional<Error> refused;
  MultistatusReader reader([&](DavRecord&& record) {
    if (Status added = builder.add(std::move(record)); !added) {
      refused = added.error();
      return false;
    }
    return true;
  });

  // A listing can end early in two ways, and they are told apart. A body that broke off in
  // transit (a reset, a short body, bad chunking) is a failure: what the share meant to list
  // is unknown. A body that arrived whole is what the share sent, even when its XML cannot be
  // read to the end: the reader stops at the first unreadable token, the entries before it
  // are the listing, and the listing says where it broke off.
  Result<bool> whole =
      readPieces(*reply, [&](std::span<const char> piece) { return reader.feed(piece); });
  if (!whole) return fail(davError(DavWord::ReadDir, folder, whole.error()));
  if (*whole) reader.finish();
  if (refused) return fail(*refused);
  // Said, not failed: the entries before the break are the listing, and the walk goes on.
  if (const std::optional<Error>& cause = reader.brokenOff()) builder.brokenOff(*cause);
  return builder.take();
}

}  // namespace tj::webdav
