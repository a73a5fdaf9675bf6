// What the credential layer reports: a request it could not get in.
#pragma once

#include <string>

#include "base/error.h"

namespace tj::auth {

enum class AuthFailure {
  // The share refused the credentials, or a Passport1.4 sign-in failed.
  Rejected,
  // No scheme of the table fits the share's challenges, or every candidate of a trial failed.
  NoUsableScheme,
};

// A failure of the credential layer: its kind, the path it concerns (the operation's path,
// or "/" for a failed Passport1.4 sign-in) and the HTTP status of the reply that showed it.
// The WebDAV layer reports it as the failing operation's error, in its own words.
class AuthError final : public ErrorInfo {
 public:
  AuthError(AuthFailure kind, std::string path, int status);

  std::string text() const override;

  AuthFailure kind() const { return kind_; }
  const std::string& path() const { return path_; }
  int status() const { return status_; }

 private:
  AuthFailure kind_;
  std::string path_;
  int status_;
};

Error authError(AuthFailure kind, std::string path, int status);

// The AuthError that `error` is (not through wrappers), else null.
const AuthError* asAuthError(const Error& error);

// A sign-in not tried because the server it names may not get the password. A choice of scheme
// that finds no usable scheme says this rather than that none fits: it is what the operator
// can act on.
Error signInRefused(std::string text);
bool isSignInRefused(const Error& error);

}  // namespace tj::auth
