/*
 * Backs the crypto interface with OpenSSL: an Md5 object owns one digest context from construction
 * to destruction, update feeds it and hexDigest finishes it, while randomBytes and base64 keep no
 * state between calls.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "auth/crypto/crypto.h"
#include "base/text.h"

namespace tj::auth::crypto {
namespace {

EVP_MD_CTX* ctx(void* state) {
  return static_cast<EVP_MD_CTX*>(state);
}

}  // namespace

Md5::Md5() : state_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(ctx(state_), EVP_md5(), nullptr);
}

Md5::~Md5() {
  EVP_MD_CTX_free(ctx(state_));
}

void Md5::update(std::string_view bytes) {
  EVP_DigestUpdate(ctx(state_), bytes.data(), bytes.size());
}

std::string Md5::hexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx(state_), digest, &len);
  return lowerHex({digest, len});
}

Result<std::vector<std::uint8_t>> randomBytes(size_t count) {
  std::vector<std::uint8_t> out(count);
  if (RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    return fail("the system's random source failed");
  }
  return out;
}

std::string base64(std::string_view bytes) {
  // Four characters for every started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes: 4 bytes need 4 * 2 + 1 = 9, and the resize to n = 8 drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace tj::auth::crypto
