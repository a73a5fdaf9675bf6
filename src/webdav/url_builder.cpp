#include "webdav/url_builder.h"

#include "base/percent.h"

namespace tj::webdav {

namespace {

constexpr std::string_view kKeptInSegments = "$&+:=@";

// Appends the pieces of `text` between its slashes, each escaped, with the slashes between.
void appendEscapedPieces(std::string& out, std::string_view text) {
  for (;;) {
    size_t slash = text.find('/');
    appendPercentEncoded(out, text.substr(0, slash), kKeptInSegments);
    if (slash == std::string_view::npos) return;
    out += '/';
    text.remove_prefix(slash + 1);
  }
}

}  // namespace

std::string normalizeRootUrl(std::string_view root) {
  std::string out(root);
  if (!out.ends_with('/')) out += '/';
  return out;
}

std::string buildUrl(std::string_view root, std::string_view path) {
  if (root.ends_with('/')) root.remove_suffix(1);
  if (path.starts_with('/')) path.remove_prefix(1);
  // Escaped piece by piece straight into the URL: one allocation for a request's URL.
  std::string out;
  out.reserve(3 * (root.size() + path.size()) + 1);
  appendEscapedPieces(out, root);
  out += '/';
  appendEscapedPieces(out, path);
  return out;
}

}  // namespace tj::webdav
