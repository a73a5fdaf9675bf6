// What the crypto back ends share.
#include "webdav/crypto.h"

namespace tj::webdav::crypto {

std::string md5Hex(std::string_view bytes) {
  Md5 md5;
  md5.update(bytes);
  return md5.hexDigest();
}

}  // namespace tj::webdav::crypto
