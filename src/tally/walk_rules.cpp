#include "tally/walk_rules.h"

#include "webdav/dav_error.h"
#include "webdav/share_paths.h"

namespace tj::tally {

bool isOneComponent(const webdav::DavEntry& entry) {
  return !entry.name.empty() && entry.name != "." && entry.name != ".." &&
         entry.name.find('/') == std::string::npos;
}

void entryPath(std::string& path, std::string_view folder, std::string_view name) {
  path.assign(folder);
  path += '/';
  path += name;
}

Status checkPathLength(const std::string& folder) {
  if (folder.size() <= kMaxPathBytes) return {};
  return fail(webdav::davError(webdav::DavWord::ReadDir, webdav::folderPath(folder),
                               makeError("path longer than " + std::to_string(kMaxPathBytes) +
                                         " bytes; a folder may list itself under another name")));
}

}  // namespace tj::tally
