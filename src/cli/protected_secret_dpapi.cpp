// Unprotects a "dpapi:" password with the Windows Data Protection API for the current account.
// Every buffer that held the password is wiped before it is freed.
#include <windows.h>

#include <wincrypt.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/protected_secret.h"

namespace tj::cli {
namespace {

// PowerShell writes two lower-case digits per byte; upper case is accepted too.
std::optional<std::vector<BYTE>> fromHex(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::vector<BYTE> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = hexDigitValue(text[i]);
    int low = hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<BYTE>(high * 16 + low));
  }
  return bytes;
}

std::string windowsError(DWORD code) {
  char text[32];
  // Small codes are Win32 errors, large ones HRESULTs, which are known by their hexadecimal form.
  std::snprintf(text, sizeof text, code <= 0xFFFF ? "%lu" : "0x%08lX",
                static_cast<unsigned long>(code));
  return text;
}

Error notUnprotected(const std::string& why) {
  return makeError(
      "the password (\"secert\", \"dpapi:\") could not be unprotected for this account (" + why +
      "): make the value again with ConvertFrom-SecureString as the account that "
      "runs tj, on this machine");
}

// The blob CryptUnprotectData returns, wiped and freed when it goes.
struct PlainBlob {
  DATA_BLOB blob{};
  ~PlainBlob() {
    if (blob.pbData == nullptr) return;
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
  }
};

}  // namespace

Result<std::string> unprotectSecret(std::string_view value) {
  std::optional<std::vector<BYTE>> protectedBytes = fromHex(value.substr(kProtectedPrefix.size()));
  if (!protectedBytes) return fail(notUnprotected("the text after \"dpapi:\" is not hexadecimal"));
  if (protectedBytes->size() > ULONG_MAX) return fail(notUnprotected("the text is too long"));

  DATA_BLOB in{static_cast<DWORD>(protectedBytes->size()), protectedBytes->data()};
  PlainBlob plain;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &plain.blob)) {
    return fail(notUnprotected("Windows error " + windowsError(GetLastError())));
  }
  if (plain.blob.cbData % 2 != 0 || plain.blob.cbData / 2 > INT_MAX) {
    return fail(notUnprotected("the protected bytes are not UTF-16 text"));
  }
  if (plain.blob.cbData == 0) return std::string();

  // The password as UTF-16LE, copied out of the blob so that it is suitably aligned.
  std::wstring wide(plain.blob.cbData / 2, L'\0');
  std::memcpy(wide.data(), plain.blob.pbData, plain.blob.cbData);
  int units = static_cast<int>(wide.size());
  int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), units, nullptr, 0,
                                 nullptr, nullptr);
  std::string password(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), units, password.data(), size,
                        nullptr, nullptr);
  }
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  if (size <= 0) return fail(notUnprotected("the protected bytes are not UTF-16 text"));
  return password;
}

}  // namespace tj::cli
