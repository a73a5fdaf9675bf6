// The scheme of one operation: signs each of its sends with a copy of the current
// scheme, answers the "change algorithm" signal with a new choice, and gives the
// body again, from its start, for each resend.
#pragma once

#include <functional>

#include "http/body.h"
#include "webdav/credential_scheme.h"

namespace tj::webdav {

class RequestScheme final : public CredentialScheme {
 public:
  using Choose =
      std::function<Result<SchemePtr>(http::HttpClient&, http::Reply&, std::string_view path)>;

  RequestScheme(Choose chooseScheme, http::BodyPtr heldBody, SchemePtr inner);

  // Signs with the inner scheme and installs the replay source on the request.
  Status signRequest(http::HttpClient& client, http::Request& request,
                     std::string_view path) override;
  Verdict checkReply(http::HttpClient& client, http::Reply& reply, std::string_view path) override;
  SchemePtr cloneScheme() override;
  Status closeScheme() override;

  const SchemePtr& inner() const { return inner_; }

 private:
  Choose chooseScheme_;
  http::BodyPtr heldBody_;
  SchemePtr inner_;
};

}  // namespace tj::webdav
