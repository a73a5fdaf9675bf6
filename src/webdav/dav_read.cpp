// Reading a file: one GET whose body is handed on as it arrives.
#include <array>

#include "webdav/dav_client.h"
#include "webdav/dav_error.h"

namespace tj::webdav {

Status DavClient::readFile(std::string_view path, const ContentSink& sink) {
  const std::string where(path);
  Result<http::Reply> reply = sendRequest("GET", path, nullptr, nullptr);
  if (!reply) return fail(davError(DavWord::ReadFile, where, reply.error()));
  if (reply->status() != 200) {
    (void)reply->close();
    return fail(davError(DavWord::ReadFile, where, reply->status()));
  }
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    Result<std::span<const char>> piece = reply->readPiece(buffer);
    if (!piece) {
      (void)reply->close();
      return fail(piece.error());
    }
    if (piece->empty()) break;
    sink(*piece);
  }
  (void)reply->close();
  return {};
}

}  // namespace tj::webdav
