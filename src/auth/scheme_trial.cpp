#include "auth/scheme_trial.h"

namespace tj::auth {

SchemeTrial::SchemeTrial(std::deque<SchemePtr> candidates, Install setCurrentScheme)
    : candidates_(std::move(candidates)), setCurrentScheme_(std::move(setCurrentScheme)) {}

Status SchemeTrial::signRequest(http::HttpClient& client, http::Request& request,
                                std::string_view path) {
  return candidates_.front()->signRequest(client, request, path);
}

Verdict SchemeTrial::checkReply(http::HttpClient& client, http::Reply& reply,
                                std::string_view path) {
  Verdict verdict = candidates_.front()->checkReply(client, reply, path);
  if (verdict.error() || verdict.choosesAnotherScheme()) {
    if (candidates_.size() > 1) {
      candidates_.front()->closeScheme();
      candidates_.pop_front();
      return Verdict::sendAgain();
    }
    // The last candidate stays, so later requests try it alone.
    return Verdict::failWith(
        authError(AuthFailure::NoUsableScheme, std::string(path), reply.status()));
  }
  if (verdict.sendsAgain()) return Verdict::sendAgain();

  SchemePtr winner = candidates_.front();
  candidates_.pop_front();
  // Installing the winner closes the current scheme (this trial, or the one it was
  // copied from) and with it the candidates never tried. The call goes through a copy,
  // since installing may release the last hold on the trial whose function it is.
  if (Install install = setCurrentScheme_) install(std::move(winner));
  return Verdict::accept();
}

SchemePtr SchemeTrial::cloneScheme() {
  std::deque<SchemePtr> copies;
  for (const SchemePtr& candidate : candidates_) copies.push_back(candidate->cloneScheme());
  return std::make_shared<SchemeTrial>(std::move(copies), setCurrentScheme_);
}

void SchemeTrial::closeScheme() {
  for (const SchemePtr& candidate : candidates_) candidate->closeScheme();
  // The install function is kept: a trial that failed throughout stays the current scheme
  // after the request that ran it is closed, and the copies later requests make of it
  // must still be able to install the candidate the share accepts.
}

}  // namespace tj::auth
