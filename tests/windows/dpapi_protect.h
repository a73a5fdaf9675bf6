// Protects a password for the current Windows account the way PowerShell's
// ConvertFrom-SecureString (without -Key) does: CryptProtectData over the UTF-16LE characters,
// no extra entropy, written as two lower-case hexadecimal digits per byte. Test code only.
#pragma once

#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <string>

namespace tj::test {

// "dpapi:" and the hexadecimal text of the protected bytes; "" when protecting failed.
inline std::string protectForThisAccount(const void* bytes, size_t size) {
  DATA_BLOB in{static_cast<DWORD>(size), static_cast<BYTE*>(const_cast<void*>(bytes))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return "";
  }
  std::string text = "dpapi:";
  for (DWORD i = 0; i < out.cbData; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", out.pbData[i]);
    text += pair;
  }
  LocalFree(out.pbData);
  return text;
}

inline std::string protectForThisAccount(const std::wstring& password) {
  return protectForThisAccount(password.data(), password.size() * sizeof(wchar_t));
}

}  // namespace tj::test
