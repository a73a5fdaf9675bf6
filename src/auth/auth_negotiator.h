// Decides how every request presents the account name and password: the first
// request of a run goes without credentials, and the share's challenges choose
// the scheme used from then on.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "auth/credential_scheme.h"
#include "auth/request_scheme.h"
#include "auth/scheme_changes.h"

namespace tj::auth {

class AuthNegotiator {
 public:
  // The table "basic", "digest", "passport1.4", each factory with its own copy
  // of the account name and password.
  AuthNegotiator(std::string user, std::string password);
  // An empty table, for callers that fill it themselves.
  AuthNegotiator();
  AuthNegotiator(const AuthNegotiator&) = delete;
  AuthNegotiator& operator=(const AuthNegotiator&) = delete;

  // Appends an entry under the lower-cased name; a name given twice stops the program.
  void addScheme(std::string name, SchemeFactory factory);

  // The origin of the share's root URL, given once before the first request: only replies
  // from it lead to credentials. Until it is given, none does.
  void setShareOrigin(http::Origin origin);

  // Once per operation, before its first send: the scheme that signs each of its sends.
  std::shared_ptr<RequestScheme> beginRequest();

  // The choice from the reply's challenges; installs the result as the current scheme.
  Result<SchemePtr> chooseScheme(http::HttpClient& client, const http::Reply& reply,
                                 std::string_view path);

  // Installs the scheme later requests copy, closing the one it replaces.
  void setCurrentScheme(SchemePtr scheme);

  // Test seam: the scheme now current, for tests to inspect; the tool never asks.
  SchemePtr currentScheme();

 private:
  std::vector<std::pair<std::string, SchemeFactory>> table_;
  std::mutex lock_;
  SchemePtr current_;
  http::Origin shareOrigin_;
  std::shared_ptr<SchemeChanges> changes_;
};

}  // namespace tj::auth
