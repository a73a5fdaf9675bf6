// The scheme of one operation: signs each of its sends with a copy of the current
// scheme, and answers a verdict that asks for another scheme with a new choice. Every reply of the
// operation passes here before any scheme judges it, so this is where a reply from another
// origin than the share's is kept from leading to credentials.
#pragma once

#include <functional>

#include "auth/credential_scheme.h"
#include "auth/scheme_changes.h"

namespace tj::auth {

class RequestScheme final : public CredentialScheme {
 public:
  using Choose = std::function<Result<SchemePtr>(http::HttpClient&, const http::Reply&,
                                                 std::string_view path)>;

  // `changes`: shared by the requests of one negotiator, which may run side by side; without
  // it the request acts as the only one.
  RequestScheme(Choose chooseScheme, SchemePtr inner, http::Origin shareOrigin,
                std::shared_ptr<SchemeChanges> changes = nullptr);

  Status signRequest(http::HttpClient& client, http::Request& request,
                     std::string_view path) override;
  Verdict checkReply(http::HttpClient& client, http::Reply& reply, std::string_view path) override;
  SchemePtr cloneScheme() override;
  void closeScheme() override;

 private:
  Verdict checkReplyFromElsewhere(http::HttpClient& client, const http::Reply& reply,
                                  std::string_view path);
  Verdict judge(http::HttpClient& client, http::Reply& reply, std::string_view path);
  // Signs from now on with a copy of the scheme a later choice made current.
  void takeUpCurrentScheme();

  Choose chooseScheme_;
  SchemePtr inner_;
  http::Origin shareOrigin_;
  std::shared_ptr<SchemeChanges> changes_;
  std::uint64_t choicesSeen_ = 0;
};

}  // namespace tj::auth
