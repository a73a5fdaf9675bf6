// The Windows back end: MD5 and random bytes from the system's BCrypt provider.
#include <windows.h>
// windows.h first: bcrypt.h and wincrypt.h rely on its types.
#include <bcrypt.h>
#include <wincrypt.h>

#include "auth/crypto/crypto.h"
#include "base/text.h"

namespace tj::auth::crypto {
namespace {

constexpr ULONG kMd5Size = 16;

// MD5 always exists in BCrypt; the provider is opened once and kept for the process.
BCRYPT_ALG_HANDLE md5Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
      handle = nullptr;
    }
    return handle;
  }();
  return provider;
}

BCRYPT_HASH_HANDLE hashOf(void* state) {
  return static_cast<BCRYPT_HASH_HANDLE>(state);
}

}  // namespace

Md5::Md5() : state_(nullptr) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCRYPT_ALG_HANDLE provider = md5Provider();
      provider && BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
    state_ = hash;
  }
}

Md5::~Md5() {
  if (state_) BCryptDestroyHash(hashOf(state_));
}

void Md5::update(std::string_view bytes) {
  if (!state_) return;
  // BCryptHashData takes a ULONG length: feed large inputs in pieces.
  while (!bytes.empty()) {
    ULONG chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<ULONG>(bytes.size());
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    BCryptHashData(hashOf(state_), data, chunk, 0);
    bytes.remove_prefix(chunk);
  }
}

std::string Md5::hexDigest() {
  unsigned char digest[kMd5Size] = {};
  if (state_) BCryptFinishHash(hashOf(state_), digest, kMd5Size, 0);
  return lowerHex(digest);
}

Result<std::vector<std::uint8_t>> randomBytes(size_t count) {
  std::vector<std::uint8_t> out(count);
  if (count == 0) return out;
  if (count > 0xFFFFFFFFu ||
      !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(count),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return fail("the system's random source failed");
  }
  return out;
}

std::string base64(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 0x3FFFFFFFu) return {};
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  auto size = static_cast<DWORD>(bytes.size());
  DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  if (!CryptBinaryToStringA(data, size, flags, nullptr, &length)) return {};
  std::string out(length, '\0');
  if (!CryptBinaryToStringA(data, size, flags, out.data(), &length)) return {};
  out.resize(length);  // the count written leaves out the terminating NUL
  return out;
}

}  // namespace tj::auth::crypto
