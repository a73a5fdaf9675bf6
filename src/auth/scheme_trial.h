// Several offered schemes tried in table order on the same request: each send is
// signed by the first candidate left, a rejected candidate makes way for the next,
// and the first accepted one becomes the negotiator's current scheme.
#pragma once

#include <deque>
#include <functional>

#include "auth/credential_scheme.h"

namespace tj::auth {

class SchemeTrial final : public CredentialScheme {
 public:
  using Install = std::function<void(SchemePtr)>;

  // `candidates` is never empty.
  SchemeTrial(std::deque<SchemePtr> candidates, Install setCurrentScheme);

  Status signRequest(http::HttpClient& client, http::Request& request,
                     std::string_view path) override;
  Verdict checkReply(http::HttpClient& client, http::Reply& reply, std::string_view path) override;
  SchemePtr cloneScheme() override;
  void closeScheme() override;

  // Test seam: how many candidates are left, for tests to inspect; the tool never asks.
  size_t candidateCount() const { return candidates_.size(); }

 private:
  std::deque<SchemePtr> candidates_;
  Install setCurrentScheme_;
};

}  // namespace tj::auth
