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

// The failure of a folder whose path is too long to be real.
Status checkPathLength(const std::string& folder);

}  // namespace tj::tally
