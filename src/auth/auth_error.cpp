/*
 * Builds the credential layer's two kinds of error and recognises them later by their dynamic
 * type, so code that holds a plain Error can tell them apart without reading the text.
 */
#include "auth/auth_error.h"

#include <memory>

namespace tj::auth {

AuthError::AuthError(AuthFailure kind, std::string path, int status)
    : kind_(kind), path_(std::move(path)), status_(status) {}

std::string AuthError::text() const {
  // A Rejected error for "/docs" with status 401 reads "credentials rejected for /docs: 401".
  std::string what =
      kind_ == AuthFailure::Rejected ? "credentials rejected" : "no usable credential scheme";
  return what + " for " + path_ + ": " + std::to_string(status_);
}

Error authError(AuthFailure kind, std::string path, int status) {
  return std::make_shared<AuthError>(kind, std::move(path), status);
}

const AuthError* asAuthError(const Error& error) {
  // The pointer is borrowed: it stays valid only while some Error still owns the object.
  return dynamic_cast<const AuthError*>(error.get());
}

namespace {

class SignInRefused final : public ErrorInfo {
 public:
  explicit SignInRefused(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

Error signInRefused(std::string text) {
  return std::make_shared<SignInRefused>(std::move(text));
}

bool isSignInRefused(const Error& error) {
  return dynamic_cast<const SignInRefused*>(error.get()) != nullptr;
}

}  // namespace tj::auth
