// How the suites of the credential layer read its failures.
#pragma once

#include <optional>
#include <string>

#include "auth/auth_error.h"

namespace tj::auth {

// A failure of the credential layer in the words it is printed with once the WebDAV layer
// reports it ("Authorize <path>: <status>", "NoAuthenticator <path>: <status>"); any other
// error as its own text.
inline std::string shown(const Error& error) {
  const AuthError* failure = asAuthError(error);
  if (failure == nullptr) return errorText(error);
  std::string word = failure->kind() == AuthFailure::Rejected ? "Authorize" : "NoAuthenticator";
  return word + " " + failure->path() + ": " + std::to_string(failure->status());
}

// A verdict's error as shown, or "" for a verdict that does not fail.
inline std::string shown(const std::optional<Error>& error) {
  return error ? shown(*error) : std::string();
}

}  // namespace tj::auth
