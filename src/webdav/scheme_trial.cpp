#include "webdav/scheme_trial.h"

#include "webdav/dav_error.h"

namespace tj::webdav {

SchemeTrial::SchemeTrial(std::deque<SchemePtr> candidates, Install setCurrentScheme)
    : candidates_(std::move(candidates)), setCurrentScheme_(std::move(setCurrentScheme)) {}

Status SchemeTrial::signRequest(http::HttpClient& client, http::Request& request,
                                std::string_view path) {
  return candidates_.front()->signRequest(client, request, path);
}

Verdict SchemeTrial::checkReply(http::HttpClient& client, http::Reply& reply,
                                std::string_view path) {
  Verdict verdict = candidates_.front()->checkReply(client, reply, path);
  if (verdict.error) {
    if (candidates_.size() > 1) {
      (void)candidates_.front()->closeScheme();
      candidates_.pop_front();
      return {.sendAgain = true, .error = nullptr};
    }
    // The last candidate stays, so later requests try it alone.
    return {.error = davError("NoAuthenticator", std::string(path), reply.status())};
  }
  if (verdict.sendAgain) return {.sendAgain = true, .error = nullptr};

  SchemePtr winner = candidates_.front();
  candidates_.pop_front();
  // The trial is normally still the current scheme here: installing the winner
  // closes it, and with it the candidates never tried.
  // Installing closes this trial, which drops setCurrentScheme_: call a copy.
  if (Install install = setCurrentScheme_) install(std::move(winner));
  return {};
}

SchemePtr SchemeTrial::cloneScheme() {
  std::deque<SchemePtr> copies;
  for (const SchemePtr& candidate : candidates_) copies.push_back(candidate->cloneScheme());
  return std::make_shared<SchemeTrial>(std::move(copies), setCurrentScheme_);
}

Status SchemeTrial::closeScheme() {
  for (const SchemePtr& candidate : candidates_) (void)candidate->closeScheme();
  setCurrentScheme_ = nullptr;
  return {};
}

}  // namespace tj::webdav
