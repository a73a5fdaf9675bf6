#include "webdav/request_scheme.h"

#include "webdav/plain_schemes.h"
#include "webdav/request_bodies.h"

namespace tj::webdav {

RequestScheme::RequestScheme(Choose chooseScheme, http::BodyPtr heldBody, SchemePtr inner)
    : chooseScheme_(std::move(chooseScheme)),
      heldBody_(std::move(heldBody)),
      inner_(std::move(inner)) {}

Status RequestScheme::signRequest(http::HttpClient& client, http::Request& request,
                                  std::string_view path) {
  if (Status signed_ = inner_->signRequest(client, request, path); !signed_) return signed_;
  request.replay = [held = heldBody_]() -> Result<http::BodyPtr> {
    if (!held) return http::BodyPtr{};
    if (Status rewound = held->rewind(); !rewound) return fail(rewound.error());
    return std::make_shared<BodyView>(held);
  };
  return {};
}

Verdict RequestScheme::checkReply(http::HttpClient& client, http::Reply& reply,
                                  std::string_view path) {
  Verdict verdict = inner_->checkReply(client, reply, path);
  if (!verdict.error || !holds(verdict.error, authChanged().get())) return verdict;

  Result<SchemePtr> chosen = chooseScheme_(client, reply, path);
  if (!chosen) return {.error = chosen.error()};
  (void)inner_->closeScheme();
  // The very scheme now current, not a copy: what it learns during this request
  // (a trial dropping candidates) is what later requests copy.
  inner_ = std::move(*chosen);
  return {.sendAgain = true, .error = nullptr};
}

SchemePtr RequestScheme::cloneScheme() {
  return std::make_shared<OpenScheme>();
}

Status RequestScheme::closeScheme() {
  if (inner_) {
    (void)inner_->closeScheme();
    inner_.reset();
  }
  chooseScheme_ = nullptr;
  if (!heldBody_) return {};
  http::BodyPtr held = std::move(heldBody_);
  return held->close();
}

}  // namespace tj::webdav
