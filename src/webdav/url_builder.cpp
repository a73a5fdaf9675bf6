#include "webdav/url_builder.h"

#include "base/percent.h"

namespace tj::webdav {

std::string escapePathSegment(std::string_view piece) {
  return percentEncode(piece, "$&+:=@");
}

std::string normalizeRootUrl(std::string_view root) {
  std::string out(root);
  if (!out.ends_with('/')) out += '/';
  return out;
}

std::string buildUrl(std::string_view root, std::string_view path) {
  if (root.ends_with('/')) root.remove_suffix(1);
  if (path.starts_with('/')) path.remove_prefix(1);
  std::string joined(root);
  joined += '/';
  joined += path;

  std::string out;
  out.reserve(joined.size() + joined.size() / 2);
  size_t start = 0;
  for (;;) {
    size_t slash = joined.find('/', start);
    out += escapePathSegment(std::string_view(joined).substr(start, slash - start));
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

}  // namespace tj::webdav
