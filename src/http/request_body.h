// Request bodies: byte sources the HTTP client pulls from while sending.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/error.h"

namespace tj::http {

class BodySource {
 public:
  virtual ~BodySource() = default;
  // Copies up to out.size() bytes into out; 0 means the end of the body.
  virtual Result<size_t> read(std::span<char> out) = 0;
  // Sets the source back to its first byte (the client needs this when it resends
  // a request on a fresh connection).
  virtual Status rewind() = 0;
  // The length, when the source declares one; a body without a declared length
  // goes with chunked transfer coding over HTTP/1.1.
  virtual std::optional<std::uint64_t> length() const { return std::nullopt; }
  // The client closes a request's body after each send; nothing in it can fail.
  virtual void close() {}
};

using BodyPtr = std::shared_ptr<BodySource>;

}  // namespace tj::http
