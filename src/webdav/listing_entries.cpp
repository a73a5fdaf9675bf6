#include "webdav/listing_entries.h"

#include "base/percent.h"
#include "webdav/dav_error.h"

namespace tj::webdav {
namespace {

const PropertySet* firstAccepted(const DavRecord& record) {
  for (const PropertySet& set : record.propertySets) {
    if (set.status.find("200") != std::string::npos) return &set;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> nameFromHref(std::string_view href) {
  std::optional<std::string> decoded = percentDecode(href);
  if (!decoded) return std::nullopt;
  std::string_view name = *decoded;
  if (name.empty()) return ".";
  size_t end = name.find_last_not_of('/');
  if (end == std::string_view::npos) return "/";
  name = name.substr(0, end + 1);
  size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::string(name);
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
  if (props == nullptr) return {};

  DavEntry entry;
  entry.name = nameFromHref(record.href).value_or(props->displayName);
  entry.isFolder = props->collection;
  entries_.push_back(std::move(entry));
  return {};
}

}  // namespace tj::webdav
