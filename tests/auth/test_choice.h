// A choice of scheme for the suites that call a factory themselves: the share's origin and a
// fresh sign-in budget, as the negotiator gives them.
#pragma once

#include <string_view>

#include "auth/credential_scheme.h"
#include "http/origin.h"

namespace tj::auth {

struct TestChoice {
  explicit TestChoice(std::string_view shareUrl) : shareOrigin(*http::originOf(shareUrl)) {}
  TestChoice(const TestChoice&) = delete;
  TestChoice& operator=(const TestChoice&) = delete;

  http::Origin shareOrigin;
  SignInBudget signIns;
  SchemeChoice choice{.shareOrigin = shareOrigin, .signIns = signIns};
};

}  // namespace tj::auth
