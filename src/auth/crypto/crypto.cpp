// What the crypto back ends share.
#include "auth/crypto/crypto.h"

namespace tj::auth::crypto {

std::string md5Hex(std::string_view bytes) {
  Md5 md5;
  md5.update(bytes);
  return md5.hexDigest();
}

}  // namespace tj::auth::crypto
