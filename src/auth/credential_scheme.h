// The interface of one way of presenting credentials to the share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "auth/account.h"
#include "auth/auth_error.h"
#include "auth/sign_in_budget.h"
#include "base/error.h"
#include "http/client.h"
#include "http/origin.h"
#include "http/reply.h"
#include "http/request.h"

namespace tj::auth {

class CredentialScheme;
using SchemePtr = std::shared_ptr<CredentialScheme>;

// The verdict on a reply.
class Verdict {
 public:
  enum class Kind : std::uint8_t {
    Accept,               // the reply is the request's answer
    SendAgain,            // the request goes again, signed by the same scheme
    ChooseAnotherScheme,  // the share asks for another scheme: a choice from the reply's
                          // challenges, then the request goes again (never leaves the request's
                          // own scheme)
    Fail,                 // the request fails with error()
  };

  static Verdict accept() { return Verdict(Kind::Accept); }
  static Verdict sendAgain() { return Verdict(Kind::SendAgain); }
  static Verdict chooseAnotherScheme() { return Verdict(Kind::ChooseAnotherScheme); }
  static Verdict failWith(Error error) { return Verdict(Kind::Fail, std::move(error)); }

  Kind kind() const { return kind_; }
  bool accepts() const { return kind_ == Kind::Accept; }
  bool sendsAgain() const { return kind_ == Kind::SendAgain; }
  bool choosesAnotherScheme() const { return kind_ == Kind::ChooseAnotherScheme; }
  // The failure's error: set exactly when the verdict fails.
  const std::optional<Error>& error() const { return error_; }

 private:
  explicit Verdict(Kind kind, std::optional<Error> error = std::nullopt)
      : kind_(kind), error_(std::move(error)) {}

  Kind kind_;
  std::optional<Error> error_;
};

class CredentialScheme {
 public:
  virtual ~CredentialScheme() = default;
  // Adds to an outgoing request what the scheme sends. `path` is the operation's
  // path, used only in error values.
  virtual Status signRequest(http::HttpClient& client, http::Request& request,
                             std::string_view path) = 0;
  virtual Verdict checkReply(http::HttpClient& client, http::Reply& reply,
                             std::string_view path) = 0;
  // A copy for use on one request.
  virtual SchemePtr cloneScheme() = 0;
  // Releases what the scheme holds; nothing in it can fail, and a second call does nothing.
  virtual void closeScheme() = 0;
};

// What one choice of scheme gives every factory it calls.
struct SchemeChoice {
  // The scheme, host and port of the share's root URL: the one origin credentials go to.
  const http::Origin& shareOrigin;
  // The sign-ins this choice may still run.
  SignInBudget& signIns;
};

// Makes one scheme from `challenge`, the "Www-Authenticate" line of `reply` that named it.
using SchemeFactory = std::function<Result<SchemePtr>(http::HttpClient&, const http::Reply& reply,
                                                      std::string_view challenge,
                                                      std::string_view path, SchemeChoice& choice)>;

}  // namespace tj::auth
