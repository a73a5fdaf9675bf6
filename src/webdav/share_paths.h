// Share paths as the operations shape them.
#pragma once

#include <string>
#include <string_view>

namespace tj::webdav {

// A folder path with a "/" at both ends ("" gives "/").
std::string folderPath(std::string_view path);

// The path cleaned lexically: repeated "/" become one, "." components go, a ".."
// goes together with the component before it, a trailing "/" goes; "" gives ".".
std::string cleanPath(std::string_view path);

// The folder that holds `path`, cleaned: "a/b/c.txt" gives "a/b", "c.txt" gives
// ".", "/c.txt" gives "/".
std::string parentFolder(std::string_view path);

}  // namespace tj::webdav
