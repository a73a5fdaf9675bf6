#include "webdav/listing_entries.h"

#include "base/percent.h"
#include "base/text_prefix.h"
#include "webdav/dav_error.h"

namespace tj::webdav {
namespace {

const PropertySet* firstAccepted(const DavRecord& record) {
  for (const PropertySet& set : record.propertySets) {
    if (set.status.find("200") != std::string::npos) return &set;
  }
  return nullptr;
}

// An href read from its end one decoded byte at a time, without decoding the rest: in text
// that percentDecode accepts every "%" starts a "%XX" of three bytes, and no hexadecimal digit
// is a "%", so a byte two places before an end that is a "%" makes the unit a "%XX".
struct EscapedText {
  std::string_view text;

  // The start of the unit (a byte or a "%XX") that ends at `end`.
  size_t unitStart(size_t end) const {
    return end >= 3 && text[end - 3] == '%' ? end - 3 : end - 1;
  }
  // Whether the unit from `start` to `end` decodes to "/".
  bool isSlash(size_t start, size_t end) const {
    if (end - start == 1) return text[start] == '/';
    return text[start + 1] == '2' && (text[start + 2] == 'F' || text[start + 2] == 'f');
  }
};

}  // namespace

std::optional<std::string> nameFromHref(std::string_view href) {
  // The same as decoding the whole href and then cutting it at its slashes ("%2F" is one),
  // but only the last component is decoded: an href holds the whole path, escaped.
  if (!isPercentDecodable(href)) return std::nullopt;
  if (href.empty()) return ".";
  const EscapedText text{href};
  size_t end = href.size();
  while (end > 0 && text.isSlash(text.unitStart(end), end)) end = text.unitStart(end);
  if (end == 0) return "/";
  size_t start = end;
  while (start > 0 && !text.isSlash(text.unitStart(start), start)) start = text.unitStart(start);
  return percentDecode(href.substr(start, end - start));
}

ListingBuilder::ListingBuilder(std::string folder) : folder_(std::move(folder)) {}

Status ListingBuilder::add(DavRecord&& record) {
  const PropertySet* props = firstAccepted(record);
  if (folderCheck_) {
    // The first record describes the listed folder itself, whatever its href.
    folderCheck_ = false;
    if (props != nullptr && props->collection) return {};
    return fail(davError(DavWord::ReadDir, folder_, 405));
  }
  if (record.overLimit) {
    // Only a start of its texts was kept: its name, and whether it is a folder, are unknown.
    listing_.losses.push_back(makeError("Warning: listing of " + folder_ + " leaves out entry \"" +
                                        shortenedText(record.href, kShownHrefBytes) +
                                        "\": its part of the listing is larger than " +
                                        std::to_string(kMaxRecordBytes) + " bytes"));
    return {};
  }
  if (props == nullptr) return {};

  DavEntry entry;
  entry.name = nameFromHref(record.href).value_or(props->displayName);
  entry.isFolder = props->collection;
  listing_.entries.push_back(std::move(entry));
  return {};
}

void ListingBuilder::brokenOff(const Error& cause) {
  listing_.losses.push_back(makeError("Warning: listing of " + folder_ + " broken off after " +
                                      std::to_string(listing_.entries.size()) +
                                      " entries: " + errorText(cause)));
}

}  // namespace tj::webdav
