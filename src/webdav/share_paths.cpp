/*
 * Shapes share paths purely as text, with no look at the share. parentFolder cuts after the last
 * slash and lets cleanPath tidy the rest, so its result ends in a slash only for the root.
 * folderPath adds slashes and cleans nothing.
 */
#include "webdav/share_paths.h"

#include <vector>

namespace tj::webdav {

std::string folderPath(std::string_view path) {
  std::string out;
  if (!path.starts_with('/')) out += '/';
  out += path;
  if (!out.ends_with('/')) out += '/';
  return out;
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  size_t leadingUps = 0;  // ".." that climb above the start of a relative path
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      } else if (!rooted) {
        // Only a relative path keeps these: "../a/../../b" gives "../../b", while "/../a" gives
        // "/a".
        ++leadingUps;
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < leadingUps; ++i) {
    if (!out.empty()) out += '/';
    out += "..";
  }
  for (std::string_view part : parts) {
    if (!out.empty() && !out.ends_with('/')) out += '/';
    out += part;
  }
  return out.empty() ? "." : out;
}

std::string parentFolder(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return cleanPath(path.substr(0, slash + 1));
}

}  // namespace tj::webdav
