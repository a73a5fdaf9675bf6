// The rename rule: which selected files the walk moves before it reads them, and the path each
// one is read under afterwards. The rename reaches into folder names too, so what a move may
// touch is a matter of which paths lie within which folders.
#pragma once

#include <string>
#include <string_view>

namespace tj::tally {

// Whether a selected file is moved before it is read: its path holds ".log".
bool isMoved(std::string_view path);

// The path a ".log" file is read under once the walk has moved it: every ".log" replaced with
// ".txt", from left to right, folder names included.
std::string renamedPath(std::string_view path);
// The same, written into `out` (which keeps its room).
void writeRenamedPath(std::string& out, std::string_view path);

// True when `path` may be `folder` itself or lie below it on the share. A share on Windows
// names an entry whatever the case of its letters, so ASCII letters match in either case.
// Paths are walk paths: "/" between components, none at either end; "" is the share's root.
bool isWithin(std::string_view path, std::string_view folder);

}  // namespace tj::tally
