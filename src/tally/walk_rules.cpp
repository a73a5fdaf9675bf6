/*
 * Decides which listed entries the walk acts on, builds their paths and limits how long a folder's
 * path may grow.
 */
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

bool isWalked(const webdav::DavEntry& entry, std::string_view folder, bool folderHoldsPeriod,
              std::string_view period) {
  if (!isOneComponent(entry)) return false;
  // A folder stays even without the period, since a path below it may still hold it.
  if (entry.isFolder || folderHoldsPeriod) return true;
  if (entry.name.find(period) != std::string::npos) return true;
  // Only a period with "/" can span both parts: "b/c" is in neither "a/b" nor "c.log", yet in
  // "a/b/c.log".
  if (period.find('/') == std::string_view::npos) return false;
  std::string path;
  entryPath(path, folder, entry.name);
  return isSelected(path, period);
}

Status checkPathLength(const std::string& folder) {
  // Exactly 131072 bytes still passes.
  if (folder.size() <= kMaxPathBytes) return {};
  return fail(webdav::davError(webdav::DavWord::ReadDir, webdav::folderPath(folder),
                               makeError("path longer than " + std::to_string(kMaxPathBytes) +
                                         " bytes; a folder may list itself under another name")));
}

}  // namespace tj::tally
