// What the crypto back ends share.
#include "auth/crypto/crypto.h"

namespace tj::auth::crypto {

std::string lowerHex(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string md5Hex(std::string_view bytes) {
  Md5 md5;
  md5.update(bytes);
  return md5.hexDigest();
}

}  // namespace tj::auth::crypto
