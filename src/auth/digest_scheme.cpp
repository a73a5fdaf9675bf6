/*
 * Signs requests with Digest and renews the nonce when the share calls it stale. signRequest works
 * from the scheme's own params_; on a stale 401 checkReply stores the new parameters there and in
 * the shared cell before asking for another send. A copy reads the cell once, when it is made, so
 * a renewal elsewhere reaches later copies but not a scheme already in use.
 */
#include "auth/digest_scheme.h"

#include <array>

#include "auth/crypto/crypto.h"
#include "http/request.h"
#include "http/url.h"

namespace tj::auth {
namespace {

// md5Hex of the whole body, leaving the body at its start for the send.
Result<std::string> bodyDigest(const http::BodyPtr& body) {
  crypto::Md5 md5;
  if (!body) return md5.hexDigest();
  // An earlier send may have left the body part-read; without this the digest would miss its
  // beginning.
  if (auto rewound = body->rewind(); !rewound) return fail(rewound.error());
  std::array<char, 16384> buffer;
  for (;;) {
    auto n = body->read(buffer);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    md5.update(std::string_view(buffer.data(), *n));
  }
  if (auto rewound = body->rewind(); !rewound) return fail(rewound.error());
  return md5.hexDigest();
}

}  // namespace

DigestScheme::DigestScheme(AccountPtr account, DigestParams params, NonceSource nonces,
                           std::shared_ptr<const ThreadSharing> sharing)
    : DigestScheme(std::move(account),
                   std::make_shared<DigestChallengeCell>(std::move(params), std::move(sharing)),
                   std::move(nonces)) {}

// cell_ is declared before params_ and so is initialised first; with the members swapped, get()
// would be called through a pointer not yet set.
DigestScheme::DigestScheme(AccountPtr account, std::shared_ptr<DigestChallengeCell> cell,
                           NonceSource nonces)
    : account_(std::move(account)),
      cell_(std::move(cell)),
      params_(cell_->get()),
      nonces_(std::move(nonces)) {}

Status DigestScheme::signRequest(http::HttpClient&, http::Request& request, std::string_view) {
  // Must succeed before request.urlParts is dereferenced below.
  if (Status parsed = http::parseRequestUrl(request); !parsed) return parsed;
  std::string target = http::requestTarget(*request.urlParts);

  std::string digestOfBody;
  if (params_.qop == "auth-int") {
    auto digest = bodyDigest(request.body);
    if (!digest) return fail(digest.error());
    digestOfBody = std::move(*digest);
  }

  // A weak client nonce would weaken every response made with it: better no request.
  auto clientNonce = nonces_();
  if (!clientNonce) return fail(clientNonce.error());

  // The facts are views, so target, digestOfBody and clientNonce must live until the header is
  // built. Every step that can fail comes earlier, so a failed signing leaves this header
  // untouched.
  request.headers.set("Authorization",
                      buildDigestHeader(params_, account_->user, account_->password,
                                        {.method = request.method,
                                         .target = target,
                                         .bodyDigest = digestOfBody,
                                         .clientNonce = *clientNonce}));
  return {};
}

Verdict DigestScheme::checkReply(http::HttpClient&, http::Reply& reply, std::string_view path) {
  if (reply.status() != 401) return Verdict::accept();
  // A share retires its nonces after a while and says so with stale=true; the
  // credentials themselves were fine, so one more send with the new nonce is due.
  if (!renewedNonce_) {
    if (auto line = staleDigestChallenge(reply.headers())) {
      // Not cleared again in this object: a second stale 401 falls through to Rejected, while a
      // copy starts with the flag false.
      renewedNonce_ = true;
      params_ = parseDigestChallenge(*line);
      cell_->set(params_);
      return Verdict::sendAgain();
    }
  }
  return Verdict::failWith(authError(AuthFailure::Rejected, std::string(path), 401));
}

// The copy takes its parameters from the cell, not from this object's params_. Plain new is used
// because make_shared cannot reach the private constructor.
SchemePtr DigestScheme::cloneScheme() {
  return std::shared_ptr<DigestScheme>(new DigestScheme(account_, cell_, nonces_));
}

// Each call of the factory makes a scheme with a cell of its own; only the account and `sharing`
// are common to them.
SchemeFactory makeDigestFactory(AccountPtr account, std::shared_ptr<const ThreadSharing> sharing) {
  return [account = std::move(account), sharing = std::move(sharing)](
             http::HttpClient&, const http::Reply&, std::string_view challenge, std::string_view,
             SchemeChoice&) -> Result<SchemePtr> {
    return std::make_shared<DigestScheme>(account, parseDigestChallenge(challenge), newClientNonce,
                                          sharing);
  };
}

}  // namespace tj::auth
