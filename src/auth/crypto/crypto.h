// The few cryptographic primitives the credential schemes need, behind one small
// interface so that each platform can supply its own back end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tj::auth::crypto {

// MD5 digest of the bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);

// Incremental MD5, for hashing a body piece by piece.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(std::string_view bytes);
  std::string hexDigest();  // finishes the digest

 private:
  void* state_;
};

// `count` bytes from the system's cryptographic random source, or an error.
Result<std::vector<std::uint8_t>> randomBytes(size_t count);

// Base64 with the standard alphabet and padding.
std::string base64(std::string_view bytes);

}  // namespace tj::auth::crypto
