// Decides how every request presents the account name and password: the first
// request of a run goes without credentials, and the share's challenges choose
// the scheme used from then on.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/body.h"
#include "webdav/credential_scheme.h"
#include "webdav/request_scheme.h"

namespace tj::webdav {

// What one operation sends with: its scheme, and the body to hand to the HTTP client.
struct RequestStart {
  std::shared_ptr<RequestScheme> scheme;
  http::BodyPtr body;
};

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

  // Once per operation, before its first send. A body is held for resends and
  // handed out through a view that hides its length.
  RequestStart beginRequest(http::BodyPtr body);

  // The choice from the reply's challenges; installs the result as the current scheme.
  Result<SchemePtr> chooseScheme(http::HttpClient& client, http::Reply& reply,
                                 std::string_view path);

  void setCurrentScheme(SchemePtr scheme);
  SchemePtr currentScheme();

  std::vector<std::string> schemeNames() const;

 private:
  std::vector<std::pair<std::string, SchemeFactory>> table_;
  std::mutex lock_;
  SchemePtr current_;
};

}  // namespace tj::webdav
