/*
 * Keeps one current scheme, hands each request its own clone of it, and replaces it when a reply's
 * challenges call for another. A request's scheme calls back into chooseScheme, which runs the
 * table's factories and installs either the one candidate or a trial of several. The current
 * scheme and the share's origin are read and written under lock_, which is released before any
 * factory runs.
 */
#include "auth/auth_negotiator.h"

#include <cstdlib>
#include <deque>
#include <optional>

#include "auth/basic_scheme.h"
#include "auth/digest_scheme.h"
#include "auth/passport_scheme.h"
#include "auth/plain_schemes.h"
#include "auth/scheme_trial.h"
#include "base/text.h"
#include "console/logger.h"

namespace tj::auth {

AuthNegotiator::AuthNegotiator(SchemeTable table, std::shared_ptr<ThreadSharing> sharing)
    : sharing_(std::move(sharing)),
      current_(std::make_shared<InitialScheme>()),
      changes_(std::make_shared<SchemeChanges>(
          [this] {
            auto held = hold();
            // The first scheme is in place before this callback exists, so there is always
            // something to clone. The callback takes lock_ itself, so it must not be called by
            // code that already holds it.
            return current_->cloneScheme();
          },
          sharing_)) {
  for (auto& [name, factory] : table) {
    // chooseScheme looks for these names in lower-cased challenge lines, so a name kept with a
    // capital would never match. It also makes "Basic" and "BASIC" count as the same entry here.
    name = asciiLower(name);
    for (const auto& entry : table_) {
      if (entry.first == name) {
        // A table written wrong in this program, not a condition of the run: no caller could
        // go on with it, so the line is written here, on the way out.
        console::writeLine("Authenticator exists: " + name);
        std::abort();
      }
    }
    table_.emplace_back(std::move(name), std::move(factory));
  }
}

namespace {

SchemeTable accountSchemes(const AccountPtr& account,
                           const std::shared_ptr<const ThreadSharing>& sharing) {
  return {{"basic", makeBasicFactory(account)},
          {"digest", makeDigestFactory(account, sharing)},
          {"passport1.4", makePassportFactory(account)}};
}

}  // namespace

AuthNegotiator::AuthNegotiator(std::string user, std::string password)
    : AuthNegotiator(makeAccount(std::move(user), std::move(password)),
                     std::make_shared<ThreadSharing>()) {}

AuthNegotiator::AuthNegotiator(AccountPtr account, std::shared_ptr<ThreadSharing> sharing)
    : AuthNegotiator(accountSchemes(account, sharing), sharing) {}

void AuthNegotiator::shareBetweenThreads() {
  sharing_->switchOn();
}

void AuthNegotiator::setShareOrigin(http::Origin origin) {
  auto held = hold();
  shareOrigin_ = std::move(origin);
}

std::shared_ptr<RequestScheme> AuthNegotiator::beginRequest() {
  SchemePtr copy;
  http::Origin shareOrigin;
  {
    // Not while another request changes the credential state: the copy would be of a scheme
    // on its way out.
    auto changing = changes_->hold();
    // Taken second, after the hold on changes_; taking the two in the opposite order elsewhere
    // could deadlock.
    auto held = hold();
    copy = current_->cloneScheme();
    shareOrigin = shareOrigin_;
  }
  // Captures this, so the negotiator must outlive every request scheme that may still call it.
  auto choose = [this](http::HttpClient& client, const http::Reply& reply, std::string_view path) {
    return chooseScheme(client, reply, path);
  };
  return std::make_shared<RequestScheme>(std::move(choose), std::move(copy), std::move(shareOrigin),
                                         changes_);
}

Result<SchemePtr> AuthNegotiator::chooseScheme(http::HttpClient& client, const http::Reply& reply,
                                               std::string_view path) {
  const std::vector<std::string> challenges = reply.headers().values("Www-Authenticate");
  SchemePtr chosen;
  if (challenges.empty()) {
    chosen = std::make_shared<OpenScheme>();
  } else {
    std::deque<SchemePtr> candidates;
    http::Origin shareOrigin;
    {
      auto held = hold();
      shareOrigin = shareOrigin_;
    }
    SignInBudget signIns;
    // Holds references to the two locals above, so a factory may use it during the call but must
    // not keep it. All factories of this choice draw on the same sign-in budget.
    SchemeChoice choice{.shareOrigin = shareOrigin, .signIns = signIns};
    std::optional<Error> refusal;  // a sign-in that the password may not go to
    // The table is the outer loop, so its order decides, not the share's: a reply listing Digest
    // before Basic still puts basic first among the candidates. The break leaves at most one
    // candidate per table entry; after a failed factory the next matching line is tried.
    for (const auto& [name, factory] : table_) {
      for (const std::string& line : challenges) {
        if (asciiLower(line).find(name) == std::string::npos) continue;
        Result<SchemePtr> made = factory(client, reply, line, path, choice);
        if (made) {
          candidates.push_back(std::move(*made));
          break;
        }
        if (!refusal && isSignInRefused(made.error())) refusal = made.error();
      }
    }
    if (candidates.empty()) {
      if (refusal) return fail(*refusal);
      return fail(authError(AuthFailure::NoUsableScheme, std::string(path), reply.status()));
    }
    if (candidates.size() == 1) {
      chosen = std::move(candidates.front());
    } else {
      // The trial itself becomes current below; through this callback it can install another
      // scheme later.
      chosen = std::make_shared<SchemeTrial>(
          std::move(candidates), [this](SchemePtr s) { setCurrentScheme(std::move(s)); });
    }
  }
  setCurrentScheme(chosen);
  changes_->chose();
  return chosen;
}

void AuthNegotiator::setCurrentScheme(SchemePtr scheme) {
  // closeScheme runs with this lock held, so no scheme may call back into the negotiator from it.
  auto held = hold();
  current_->closeScheme();
  current_ = std::move(scheme);
}

SchemePtr AuthNegotiator::currentScheme() {
  auto held = hold();
  return current_;
}

}  // namespace tj::auth
