// Reading a file: one GET whose body is handed on as it arrives.
#include "webdav/dav_client.h"
#include "webdav/dav_error.h"
#include "webdav/request_sender.h"

namespace tj::webdav {

Status DavClient::readFile(std::string_view path, const ContentSink& sink) {
  const std::string where(path);
  Result<http::Reply> reply = requests_->sendRequest("GET", path, nullptr, nullptr);
  if (!reply) return fail(davError(DavWord::ReadFile, where, reply.error()));
  if (reply->status() != 200) return fail(davError(DavWord::ReadFile, where, reply->status()));
  Result<bool> read = readPieces(*reply, [&](std::span<const char> piece) {
    sink(piece);
    return true;
  });
  if (!read) return fail(read.error());
  return {};
}

}  // namespace tj::webdav
