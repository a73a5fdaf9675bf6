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
#include "base/thread_sharing.h"

namespace tj::auth {

// The schemes a negotiator chooses from, in order of preference when a share offers several:
// each name (found in a challenge line whatever its case) with the factory of its scheme.
using SchemeTable = std::vector<std::pair<std::string, SchemeFactory>>;

class AuthNegotiator {
 public:
  // The table "basic", "digest", "passport1.4" for the account, which they share.
  AuthNegotiator(std::string user, std::string password);
  // Any table; a name given twice (in any case) stops the program. `sharing`: what the table's
  // schemes were told of the threads that use them.
  explicit AuthNegotiator(SchemeTable table, std::shared_ptr<ThreadSharing> sharing =
                                                 std::make_shared<ThreadSharing>());
  AuthNegotiator(const AuthNegotiator&) = delete;
  AuthNegotiator& operator=(const AuthNegotiator&) = delete;

  // The origin of the share's root URL, given once before the first request: only replies
  // from it lead to credentials. Until it is given, none does.
  void setShareOrigin(http::Origin origin);

  // Called once, before a second thread sends requests through this negotiator: from then on
  // the credential state is guarded for threads that use it side by side.
  void shareBetweenThreads();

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
  AuthNegotiator(AccountPtr account, std::shared_ptr<ThreadSharing> sharing);
  // The lock below, once threads share the negotiator.
  std::unique_lock<std::mutex> hold() { return sharing_->hold(lock_); }

  SchemeTable table_;  // names in lower case; not changed after construction
  std::shared_ptr<ThreadSharing> sharing_;
  // Guards the current scheme and the share's origin: requests on several threads copy the
  // one and install a new one side by side. Never held across a request.
  std::mutex lock_;
  SchemePtr current_;
  http::Origin shareOrigin_;
  std::shared_ptr<SchemeChanges> changes_;
};

}  // namespace tj::auth
