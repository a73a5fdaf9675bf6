#include "auth/request_scheme.h"

#include "auth/plain_schemes.h"
#include "http/redirect.h"

namespace tj::auth {

RequestScheme::RequestScheme(Choose chooseScheme, SchemePtr inner, http::Origin shareOrigin,
                             std::shared_ptr<SchemeChanges> changes)
    : chooseScheme_(std::move(chooseScheme)),
      inner_(std::move(inner)),
      shareOrigin_(std::move(shareOrigin)),
      changes_(std::move(changes)),
      choicesSeen_(changes_ ? changes_->choices() : 0) {}

Status RequestScheme::signRequest(http::HttpClient& client, http::Request& request,
                                  std::string_view path) {
  if (changes_) {
    auto held = changes_->hold();
    if (changes_->choices() != choicesSeen_) takeUpCurrentScheme();
  }
  return inner_->signRequest(client, request, path);
}

Verdict RequestScheme::checkReply(http::HttpClient& client, http::Reply& reply,
                                  std::string_view path) {
  if (!changes_) return judge(client, reply, path);
  auto held = changes_->hold();
  return judge(client, reply, path);
}

Verdict RequestScheme::judge(http::HttpClient& client, http::Reply& reply, std::string_view path) {
  if (!http::leadsTo(reply.url(), shareOrigin_))
    return checkReplyFromElsewhere(client, reply, path);
  Verdict verdict = inner_->checkReply(client, reply, path);
  if (!verdict.choosesAnotherScheme()) return verdict;

  if (changes_ && changes_->choices() != choicesSeen_) {
    // Another request made a choice since this one began: its scheme answers this reply too.
    takeUpCurrentScheme();
    return Verdict::sendAgain();
  }
  Result<SchemePtr> chosen = chooseScheme_(client, reply, path);
  if (!chosen) return Verdict::failWith(chosen.error());
  inner_->closeScheme();
  // The very scheme now current, not a copy: what it learns during this request
  // (a trial dropping candidates) is what later requests copy.
  inner_ = std::move(*chosen);
  if (changes_) choicesSeen_ = changes_->choices();
  return Verdict::sendAgain();
}

void RequestScheme::takeUpCurrentScheme() {
  inner_->closeScheme();
  inner_ = changes_->copyCurrent();
  choicesSeen_ = changes_->choices();
}

// Only the share answers for the account. A reply from another origin (a redirect of the
// share's led there) never leads to credentials: a redirect it hands back is the answer as it
// stands, and the scheme sees the rest without its challenges. So the scheme may refuse the
// reply (a 401 fails a credential scheme's request as the share's own would) but takes nothing
// up from it: no sign-in, no new nonce, no choice of scheme.
Verdict RequestScheme::checkReplyFromElsewhere(http::HttpClient& client, const http::Reply& reply,
                                               std::string_view path) {
  if (http::isRedirectStatus(reply.status())) return Verdict::accept();
  http::Headers headers = reply.headers();
  headers.remove("Www-Authenticate");
  http::Reply withoutChallenges(reply.status(), std::move(headers), reply.url(), nullptr);
  Verdict verdict = inner_->checkReply(client, withoutChallenges, path);
  // The first request of a run asks for a choice whatever the answer: here none runs.
  if (verdict.choosesAnotherScheme()) return Verdict::accept();
  return verdict;
}

SchemePtr RequestScheme::cloneScheme() {
  return std::make_shared<OpenScheme>();
}

void RequestScheme::closeScheme() {
  if (inner_) {
    inner_->closeScheme();
    inner_.reset();
  }
  chooseScheme_ = nullptr;
}

}  // namespace tj::auth
