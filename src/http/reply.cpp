/*
 * Passes reads on to the body a reply owns and releases that body through close(), on which drain,
 * assignment and destruction all rely. A null body_ marks a closed or moved-from reply, whose
 * reads report the end of the body, not an error.
 */
#include "http/reply.h"

#include <array>

namespace tj::http {

Reply::Reply(int status, Headers headers, std::string url, std::unique_ptr<ReplyBody> body)
    : status_(status), headers_(std::move(headers)), url_(std::move(url)), body_(std::move(body)) {}

// Closes the current body first; a defaulted move would destroy it without calling its close().
Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    close();
    status_ = other.status_;
    headers_ = std::move(other.headers_);
    url_ = std::move(other.url_);
    body_ = std::move(other.body_);
  }
  return *this;
}

Reply::~Reply() {
  close();
}

Result<size_t> Reply::read(std::span<char> out) {
  if (!body_) return size_t{0};
  return body_->read(out);
}

Result<std::span<const char>> Reply::readPiece(std::span<char> room) {
  if (!body_) return std::span<const char>();
  return body_->readPiece(room);
}

void Reply::close() {
  if (!body_) return;
  // Emptying body_ first makes a repeated close() a no-op.
  auto body = std::move(body_);
  body->close();
}

Status Reply::drain() {
  std::array<char, 16384> buf;
  for (;;) {
    auto n = read(buf);
    if (!n) {
      close();
      return std::unexpected(n.error());
    }
    if (*n == 0) break;
  }
  close();
  return {};
}

}  // namespace tj::http
