// Request bodies for the client tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "http/body.h"

namespace tj::http::testing {

// A body of fixed bytes with no declared length; counts rewinds and closes.
class StringBody final : public BodySource {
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

}  // namespace tj::http::testing
