#include "webdav/auth_negotiator.h"

#include <cstdlib>
#include <deque>

#include "base/text.h"
#include "console/logger.h"
#include "webdav/dav_error.h"
#include "webdav/plain_schemes.h"
#include "webdav/request_bodies.h"
#include "webdav/scheme_trial.h"

namespace tj::webdav {

AuthNegotiator::AuthNegotiator() : current_(std::make_shared<InitialScheme>()) {}

void AuthNegotiator::addScheme(std::string name, SchemeFactory factory) {
  name = asciiLower(name);
  for (const auto& entry : table_) {
    if (entry.first == name) {
      console::writeLine("Authenticator exists: " + name);
      std::abort();
    }
  }
  table_.emplace_back(std::move(name), std::move(factory));
}

RequestStart AuthNegotiator::beginRequest(http::BodyPtr body) {
  http::BodyPtr toSend = body ? std::make_shared<BodyView>(body) : nullptr;
  SchemePtr copy;
  {
    std::lock_guard guard(lock_);
    copy = current_->cloneScheme();
  }
  auto choose = [this](http::HttpClient& client, http::Reply& reply, std::string_view path) {
    return chooseScheme(client, reply, path);
  };
  return {std::make_shared<RequestScheme>(std::move(choose), std::move(body), std::move(copy)),
          std::move(toSend)};
}

Result<SchemePtr> AuthNegotiator::chooseScheme(http::HttpClient& client, http::Reply& reply,
                                               std::string_view path) {
  const std::vector<std::string> challenges = reply.headers().values("Www-Authenticate");
  SchemePtr chosen;
  if (challenges.empty()) {
    chosen = std::make_shared<OpenScheme>();
  } else {
    std::deque<SchemePtr> candidates;
    for (const auto& [name, factory] : table_) {
      for (const std::string& line : challenges) {
        if (asciiLower(line).find(name) == std::string::npos) continue;
        // The factory sees only the line that named its scheme.
        reply.headers().set("Www-Authenticate", line);
        Result<SchemePtr> made = factory(client, reply, path);
        if (made) {
          candidates.push_back(std::move(*made));
          break;
        }
      }
    }
    if (candidates.empty())
      return fail(davError("NoAuthenticator", std::string(path), reply.status()));
    if (candidates.size() == 1) {
      chosen = std::move(candidates.front());
    } else {
      chosen = std::make_shared<SchemeTrial>(
          std::move(candidates), [this](SchemePtr s) { setCurrentScheme(std::move(s)); });
    }
  }
  setCurrentScheme(chosen);
  return chosen;
}

void AuthNegotiator::setCurrentScheme(SchemePtr scheme) {
  std::lock_guard guard(lock_);
  (void)current_->closeScheme();
  current_ = std::move(scheme);
}

SchemePtr AuthNegotiator::currentScheme() {
  std::lock_guard guard(lock_);
  return current_;
}

std::vector<std::string> AuthNegotiator::schemeNames() const {
  std::vector<std::string> names;
  for (const auto& entry : table_) names.push_back(entry.first);
  return names;
}

}  // namespace tj::webdav
