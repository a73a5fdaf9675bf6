// Bodies made up by the suites: a request body that counts rewinds and closes, a replay
// source, a reply body held in memory, and reading a reply's body whole.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "http/request_body.h"
#include "http/reply.h"

namespace tj::http::testing {

// Copies the bytes after `pos` into `out`, as far as it has room, and moves `pos` on.
inline size_t copyOut(const std::string& bytes, size_t& pos, std::span<char> out) {
  size_t n = std::min(out.size(), bytes.size() - pos);
  std::memcpy(out.data(), bytes.data() + pos, n);
  pos += n;
  return n;
}

// A body of fixed bytes with no declared length; counts rewinds and closes, and tells how far
// it has been read.
class StringBody final : public BodySource {
 public:
  explicit StringBody(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> read(std::span<char> out) override { return copyOut(bytes_, pos_, out); }
  Status rewind() override {
    ++rewinds;
    pos_ = 0;
    return {};
  }
  void close() override { ++closes; }
  size_t position() const { return pos_; }
  int rewinds = 0;
  int closes = 0;

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// A replay source in the manner of the credential layer: every call gives a fresh
// body from the first byte.
struct ReplayCounter {
  std::string bytes;
  int calls = 0;
  std::function<Result<BodyPtr>()> source() {
    return [this]() -> Result<BodyPtr> {
      ++calls;
      return std::make_shared<StringBody>(bytes);
    };
  }
};

// A reply body held in memory, for replies a suite makes up.
class MemoryBody final : public ReplyBody {
 public:
  explicit MemoryBody(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> read(std::span<char> out) override { return copyOut(bytes_, pos_, out); }
  void close() override {}

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

inline std::unique_ptr<ReplyBody> memoryBody(std::string bytes) {
  return std::make_unique<MemoryBody>(std::move(bytes));
}

// Reads the reply's body to its end and keeps its first `limit` bytes; the read's error
// when the body breaks off.
inline Result<std::string> readUpTo(Reply& reply, size_t limit) {
  std::string out;
  std::array<char, 16384> buffer;
  for (;;) {
    Result<size_t> n = reply.read(buffer);
    if (!n) return fail(n.error());
    if (*n == 0) return out;
    out.append(buffer.data(), std::min(*n, limit - std::min(limit, out.size())));
  }
}

}  // namespace tj::http::testing
