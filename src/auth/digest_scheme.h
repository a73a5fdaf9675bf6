// The client side of HTTP Digest access authentication as a credential scheme.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "auth/credential_scheme.h"
#include "auth/digest_challenge.h"
#include "base/thread_sharing.h"

namespace tj::auth {

// The latest challenge parameters of one negotiated Digest scheme. The negotiator's
// current scheme and every per-request copy made from it share one cell: copies
// start from it, and a copy that renews a stale nonce writes the new parameters
// back, so that later requests start from the fresh nonce too. Requests may run side by side
// on several threads, once `sharing` says so.
class DigestChallengeCell {
 public:
  DigestChallengeCell(DigestParams params, std::shared_ptr<const ThreadSharing> sharing)
      : sharing_(std::move(sharing)), params_(std::move(params)) {}
  DigestParams get() const {
    auto held = sharing_->hold(lock_);
    return params_;
  }
  void set(DigestParams params) {
    auto held = sharing_->hold(lock_);
    params_ = std::move(params);
  }

 private:
  std::shared_ptr<const ThreadSharing> sharing_;
  mutable std::mutex lock_;  // guards params_
  DigestParams params_;
};

class DigestScheme final : public CredentialScheme {
 public:
  using NonceSource = std::function<Result<std::string>()>;

  DigestScheme(AccountPtr account, DigestParams params, NonceSource nonces = newClientNonce,
               std::shared_ptr<const ThreadSharing> sharing = std::make_shared<ThreadSharing>());

  Status signRequest(http::HttpClient& client, http::Request& request,
                     std::string_view path) override;
  // A 401 rejects the credentials (an AuthError, Rejected), except that a 401 declaring the
  // nonce stale makes the scheme take the new challenge and send again, once per request.
  Verdict checkReply(http::HttpClient& client, http::Reply& reply, std::string_view path) override;
  SchemePtr cloneScheme() override;
  void closeScheme() override {}

 private:
  DigestScheme(AccountPtr account, std::shared_ptr<DigestChallengeCell> cell, NonceSource nonces);

  AccountPtr account_;
  std::shared_ptr<DigestChallengeCell> cell_;
  DigestParams params_;
  NonceSource nonces_;
  bool renewedNonce_ = false;
};

// The factory the negotiator keeps under "digest": reads the challenge line it is
// given and never fails. `sharing`: the negotiator's, whose threads the scheme serves.
SchemeFactory makeDigestFactory(AccountPtr account, std::shared_ptr<const ThreadSharing> sharing =
                                                        std::make_shared<ThreadSharing>());

}  // namespace tj::auth
