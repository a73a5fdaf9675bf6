#include "http/reply.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tj::http {
namespace {

class MemoryBody final : public ReplyBody {
 public:
  explicit MemoryBody(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> read(std::span<char> out) override {
    size_t n = std::min(out.size(), bytes_.size() - pos_);
    std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  Status close() override { return {}; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<ReplyBody> memoryBody(std::string bytes) {
  return std::make_unique<MemoryBody>(std::move(bytes));
}

Reply::Reply(int status, Headers headers, std::string url, std::unique_ptr<ReplyBody> body)
    : status_(status), headers_(std::move(headers)), url_(std::move(url)), body_(std::move(body)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    (void)close();
    status_ = other.status_;
    headers_ = std::move(other.headers_);
    url_ = std::move(other.url_);
    body_ = std::move(other.body_);
  }
  return *this;
}

Reply::~Reply() { (void)close(); }

Result<size_t> Reply::read(std::span<char> out) {
  if (!body_) return size_t{0};
  return body_->read(out);
}

Status Reply::close() {
  if (!body_) return {};
  auto body = std::move(body_);
  return body->close();
}

Result<std::string> Reply::readAll(size_t limit, bool* truncated) {
  std::string out;
  if (truncated) *truncated = false;
  std::array<char, 16384> buf;
  for (;;) {
    auto n = read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    size_t room = limit - std::min(limit, out.size());
    if (*n > room && truncated) *truncated = true;
    out.append(buf.data(), std::min(*n, room));
  }
  return out;
}

Status Reply::drain() {
  std::array<char, 16384> buf;
  for (;;) {
    auto n = read(buf);
    if (!n) {
      (void)close();
      return std::unexpected(n.error());
    }
    if (*n == 0) break;
  }
  return close();
}

}  // namespace tj::http
