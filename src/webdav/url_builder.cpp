#include "webdav/url_builder.h"

namespace tj::webdav {
namespace {

bool keptInSegment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ':':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string escapePathSegment(std::string_view piece) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(piece.size());
  for (char ch : piece) {
    auto c = static_cast<unsigned char>(ch);
    if (keptInSegment(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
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
