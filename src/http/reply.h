// A reply whose body is a pull stream: the caller reads it as it arrives, then closes it.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "http/headers.h"

namespace tj::http {

class ReplyBody {
 public:
  virtual ~ReplyBody() = default;
  // Copies up to out.size() bytes; 0 means the body ended whole. A body that
  // breaks off (reset, short, bad chunking) gives an error.
  virtual Result<size_t> read(std::span<char> out) = 0;
  // The next bytes, at most room.size(): copied into `room`, or shown where the body holds them
  // already. A piece shown in place is valid until the next use of the client that made the
  // reply (any request moves every open transfer on) or of this body. Empty means the body
  // ended whole.
  virtual Result<std::span<const char>> readPiece(std::span<char> room) {
    Result<size_t> n = read(room);
    if (!n) return fail(n.error());
    return std::span<const char>(room.data(), *n);
  }
  // Releases the transfer. May be called before the end; must be safe to call twice. Nothing
  // in it can fail: a body closed early is drained or dropped.
  virtual void close() = 0;
};

class Reply {
 public:
  Reply(int status, Headers headers, std::string url, std::unique_ptr<ReplyBody> body);
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  // The escaped URL of the request that received this reply (the last of a redirect chain).
  const std::string& url() const { return url_; }

  Result<size_t> read(std::span<char> out);
  // As ReplyBody::readPiece: a caller that only looks at each piece spares a copy of it.
  Result<std::span<const char>> readPiece(std::span<char> room);
  // Closes the body now rather than when the reply goes: before the next request, whose
  // connection it may free.
  void close();
  // Reads and drops the rest of the body, then closes it; the read's error when it breaks off.
  Status drain();

 private:
  int status_;
  Headers headers_;
  std::string url_;
  std::unique_ptr<ReplyBody> body_;
};

}  // namespace tj::http
