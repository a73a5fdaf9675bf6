// Request URLs of the share: the root URL joined with a share path, every piece
// escaped as a path segment.
#pragma once

#include <string>
#include <string_view>

namespace tj::webdav {

// The root URL with a "/" appended unless it has one ("" gives "/").
std::string normalizeRootUrl(std::string_view root);

// The URL of `path` below `root`: one trailing "/" of the root and one leading "/"
// of the path go, the two are joined by "/", and every piece between slashes
// (scheme and host included) is escaped as a path segment: letters, digits, "-", "_", ".",
// "~" and "$", "&", "+", ":", "=", "@" stay; every other byte becomes "%XX" (upper case).
std::string buildUrl(std::string_view root, std::string_view path);

}  // namespace tj::webdav
