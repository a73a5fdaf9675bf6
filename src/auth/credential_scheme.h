// The interface of one way of presenting credentials to the share.
#pragma once

#include <functional>
#include <memory>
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

// The verdict on a reply: accept (neither set), send again (sendAgain alone), or fail
// (error alone; a failing verdict never asks to send again).
struct Verdict {
  bool sendAgain = false;
  Error error{};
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
