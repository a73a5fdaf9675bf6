// A password stored protected for the Windows account that runs the tool: "dpapi:" followed by
// the text PowerShell's ConvertFrom-SecureString (without -Key) writes, the hexadecimal form of
// a Data Protection API blob that holds the password as UTF-16LE. Only that account, on the
// machine where the value was made, can unprotect it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tj::cli {

inline constexpr std::string_view kProtectedPrefix = "dpapi:";

inline bool isProtectedSecret(std::string_view value) {
  return value.starts_with(kProtectedPrefix);
}

// The password, as UTF-8, that a protected value stands for. On Windows it is unprotected with
// CryptUnprotectData for the current account; elsewhere the form is refused. The error's text
// says why, and never holds the value or the password.
Result<std::string> unprotectSecret(std::string_view value);

}  // namespace tj::cli
