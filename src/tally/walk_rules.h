// What the walk does with one entry of a listed folder: the rules shared by the walk itself
// and by the look ahead that starts its work early.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "webdav/dav_client.h"

namespace tj::tally {

// No share serves a path this long: a file system path holds at most 32767 UTF-16 units,
// under 98 KiB of UTF-8. A longer one comes from a folder that lists itself under another
// name, which would otherwise be walked without end.
inline constexpr size_t kMaxPathBytes = 128 * 1024;

// An entry is used only when its name is one path component. "." and ".." would walk a
// folder again, without end; a name that is empty or holds a "/" (a listing may fall back
// on the display name) would lead into another folder, even outside the start folder.
bool isOneComponent(const webdav::DavEntry& entry);

// The path of an entry of `folder`, written into `path` (kept from entry to entry: most
// entries are only looked at).
void entryPath(std::string& path, std::string_view folder, std::string_view name);

// Whether a file takes part in the period: its path holds the period text.
inline bool isSelected(std::string_view path, std::string_view period) {
  return path.find(period) != std::string_view::npos;
}

// Whether `path`, the path of the entry `name` of a folder, holds the period, when it is known
// whether the folder's path does: a period without "/" lies wholly in the folder's path or
// wholly in the name, so a long path needs no search of its own.
inline bool entryHoldsPeriod(bool folderHoldsPeriod, std::string_view path, std::string_view name,
                             std::string_view period) {
  if (folderHoldsPeriod || name.find(period) != std::string_view::npos) return true;
  return period.find('/') != std::string_view::npos && isSelected(path, period);
}

// Whether the walk acts on an entry of the folder `folder`: a folder, or a file of the period,
// named by one component. The walk passes over every other entry without a request or a line,
// so a listing keeps only these: a folder of many files outside the period costs neither
// memory nor time once it is listed.
bool isWalked(const webdav::DavEntry& entry, std::string_view folder, bool folderHoldsPeriod,
              std::string_view period);

// The failure of a folder whose path is too long to be real.
Status checkPathLength(const std::string& folder);

}  // namespace tj::tally
