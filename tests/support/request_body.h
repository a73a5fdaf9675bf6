// Request bodies for the suites: fixed bytes that count how the client and the credential
// schemes use them, and a replay source that hands out a fresh body on every call.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "http/body.h"

namespace tj::test {

// A body of fixed bytes with no declared length; counts rewinds and closes, and tells how far
// it has been read.
class StringBody final : public http::BodySource {
 public:
  explicit StringBody(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> read(std::span<char> out) override {
    size_t n = std::min(out.size(), bytes_.size() - pos_);
    std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  Status rewind() override {
    ++rewinds;
    pos_ = 0;
    return {};
  }
  Status close() override {
    ++closes;
    return {};
  }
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
  std::function<Result<http::BodyPtr>()> source() {
    return [this]() -> Result<http::BodyPtr> {
      ++calls;
      return std::make_shared<StringBody>(bytes);
    };
  }
};

}  // namespace tj::test
