#include "http/client.h"

#include <chrono>
#include <optional>
#include <random>

#include "base/text.h"
#include "base/text_prefix.h"
#include "console/logger.h"
#include "http/ca_bundle.h"
#include "http/curl_engine.h"
#include "http/http_error.h"
#include "http/redirect.h"
#include "http/request_check.h"
#include "http/request_gate.h"
#include "http/retry_rules.h"
#include "http/transfer_body.h"
#include "http/transfer_setup.h"
#include "http/url.h"

namespace tj::http {
namespace {

using namespace std::chrono_literals;

// How much of a URL too long to send its error shows.
constexpr size_t kShownUrlBytes = 200;
// A share that names no wait, or a wait of nothing, is asked again after this at the earliest:
// asking at once would only hammer it.
constexpr std::chrono::milliseconds kLeastWait = 1s;

// Whether a transfer failed while its request went out on a connection kept from an earlier
// request, before any reply came: the share had closed that connection.
bool diedUnsentOnAReusedConnection(Transfer& t) {
  if (t.result != CURLE_SEND_ERROR || t.status != 0) return false;
  long newConnections = 0;
  curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &newConnections);
  return newConnections == 0;
}

}  // namespace

// Where a request that got no reply was lost, as far as asking again goes.
enum class Loss {
  None,           // a reply came, or the failure is an answer in itself
  BeforeSending,  // nothing reached the share: the connection or its TLS handshake failed
  AfterSending,   // the request went out, and no status line came back
};

// How one request on the wire ended.
struct Attempt {
  Result<Reply> reply;
  Loss loss = Loss::None;
  std::string failure{};  // the failure's description, for the line that says it
};

namespace {

// Where a transfer that got no reply failed, as far as asking again goes.
Loss lossOf(const Transfer& t, bool cancelled) {
  if (cancelled || t.uploadError || t.status != 0) return Loss::None;
  if (t.sends == 0) {
    // Nothing reached the share: the connection or its TLS handshake failed, or timed out. A
    // name that does not resolve, a certificate that is not trusted, a proxy that fails: those
    // are answers, and asking again would only give them again.
    if (t.tlsTimedOut) return Loss::BeforeSending;
    switch (t.result) {
      case CURLE_COULDNT_CONNECT:
      case CURLE_OPERATION_TIMEDOUT:
      case CURLE_SSL_CONNECT_ERROR:
        return Loss::BeforeSending;
      default:
        return Loss::None;
    }
  }
  if (t.conflictingLengths) return Loss::None;
  return Loss::AfterSending;
}

// How the lines about waiting name a request.
std::string labelOf(const Request& request) {
  if (request.shownPath.empty()) {
    return titleCaseMethod(request.method) + " \"" + withoutUserInfo(request.url) + "\"";
  }
  return request.method + " " + std::string(request.shownPath);
}

std::string secondsText(std::chrono::milliseconds wait) {
  return std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count());
}

}  // namespace

// What a client and its siblings share: read-only once made, the group they are cancelled in
// and the gate that keeps them to the share's pace, which guard themselves.
struct HttpClient::Shared {
  TransferSettings settings;
  // Set when the client's own settings are unusable; every send fails with it.
  std::string setupProblem;
  std::chrono::seconds retryFor{0};
  std::function<std::string(std::string_view, std::string_view)> refusalWords;
  std::shared_ptr<CancelGroup> cancels = std::make_shared<CancelGroup>();
  std::shared_ptr<RequestGate> gate;
};

struct HttpClient::Impl {
  explicit Impl(std::shared_ptr<const Shared> shared_)
      : shared(std::move(shared_)),
        settings(shared->settings),
        setupProblem(shared->setupProblem),
        gate(*shared->gate),
        engine(std::make_shared<CurlEngine>(shared->cancels)) {}

  std::shared_ptr<const Shared> shared;
  const TransferSettings& settings;
  const std::string& setupProblem;
  RequestGate& gate;
  std::shared_ptr<CurlEngine> engine;
  std::mt19937 random{std::random_device{}()};  // the backoff's jitter

  // One request of a chain, up to its reply's headers. Errors name `chainMethod`. The first
  // request that goes out starts `budget`'s clock.
  Attempt sendOnce(Request& request, const std::string& chainMethod, RetryBudget& budget);
  // Whether the request is asked again after the answer `attempt` got; when it is, the wait is
  // said and made, and the reply closed.
  bool askAgain(Attempt& attempt, const Request& chainStart, RetryBudget& budget);
  // The wait to make for `wish`, within what `budget` has left; none when nothing is left.
  std::optional<std::chrono::milliseconds> plannedWait(std::chrono::milliseconds wish,
                                                       const RetryBudget& budget) const;
  // Makes the wait, out of `budget`; a share that refused (`shareSaidWhen` set: whether it
  // named the wait) pauses every request of the run meanwhile. False when the requests were
  // cancelled during it.
  bool makeWait(std::chrono::milliseconds wait, RetryBudget& budget,
                std::optional<bool> shareSaidWhen);
};

HttpClient::HttpClient(ClientSettings given) {
  auto shared = std::make_shared<Shared>();
  TransferSettings& settings = shared->settings;
  settings.proxies = readProxyEnvironment();
  settings.connectTimeout = given.connectTimeout;
  settings.tlsHandshakeTimeout = given.tlsHandshakeTimeout;
  settings.idleTimeout = given.idleTimeout;
  if (!given.caFile.empty()) {
    if (auto bundle = trustedBundleWith(given.caFile)) {
      settings.caBundle = std::move(*bundle);
    } else {
      shared->setupProblem = bundle.error()->text();
    }
  }
  shared->retryFor = given.retryFor;
  shared->refusalWords = std::move(given.refusalWords);
  shared->gate = std::make_shared<RequestGate>(given.maxRequests, shared->cancels);
  impl_ = std::make_unique<Impl>(std::move(shared));
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpClient::~HttpClient() = default;

std::unique_ptr<HttpClient> HttpClient::sibling() const {
  // Before the other thread exists.
  impl_->gate.shareBetweenThreads();
  return std::unique_ptr<HttpClient>(new HttpClient(std::make_unique<Impl>(impl_->shared)));
}

Attempt HttpClient::Impl::sendOnce(Request& request, const std::string& chainMethod,
                                   RetryBudget& budget) {
  if (std::string problem = urlProblem(request.url); !problem.empty()) {
    // Not the whole URL: it is too long to show.
    return {fail(httpError(chainMethod, shortenedText(request.url, kShownUrlBytes), problem))};
  }
  if (Status parsed = parseRequestUrl(request); !parsed) {
    return {fail(httpError(chainMethod, request.url, parsed.error()->text()))};
  }
  const UrlParts& url = *request.urlParts;
  if (url.scheme != "http" && url.scheme != "https") {
    return {fail(
        httpError(chainMethod, request.url, "unsupported protocol scheme \"" + url.scheme + "\""))};
  }
  if (std::string problem = requestProblem(request.method, request.headers); !problem.empty()) {
    return {fail(httpError(chainMethod, request.url, problem))};
  }
  if (!setupProblem.empty()) return {fail(httpError(chainMethod, request.url, setupProblem))};
  if (engine->cancelled()) return {fail(httpError(chainMethod, request.url, "cancelled"))};

  std::unique_ptr<Transfer> transfer;
  for (bool freshConnection = request.freshConnection;; freshConnection = true) {
    gate.admit();
    // Not before: a wait to keep to the share's pace or to max_requests is no attempt.
    if (!budget.firstAttempt) budget.firstAttempt = std::chrono::steady_clock::now();
    transfer = std::make_unique<Transfer>(engine, chainMethod, request.url);
    Transfer& t = *transfer;
    if (t.easy == nullptr) return {fail(httpError(chainMethod, request.url, "out of memory"))};
    // A send that libcurl makes by itself would not keep to a request limit.
    setUpTransfer(t, request, settings, url.scheme, url.host, freshConnection,
                  !request.onlyOnce && !gate.limited());
    if (!engine->attach(t)) {
      return {fail(httpError(chainMethod, request.url, "the transfer could not be started"))};
    }
    engine->runUntil([&t] { return t.headersDone || t.done; });
    if (t.sends > 1 && !t.resendStopped) gate.countResends(t.sends - 1);
    if (t.headersDone || (t.done && t.result == CURLE_OK && t.status > 0)) break;
    const std::string failure = t.failureText();
    // The share closed a kept-alive connection just as this request went out on it: sent again
    // once, on a new connection, as libcurl does when it finds out before sending. Not a
    // request that may change the share: it may have been carried out, and the caller looks
    // first.
    const bool reusedConnectionDied = t.resendStopped || diedUnsentOnAReusedConnection(t);
    if (!freshConnection && reusedConnectionDied && request.onlyOnce) {
      // Once it is known whether it was carried out, it goes out again on a new connection.
      return {fail(lostAnswerError(chainMethod, request.url, failure, true)), Loss::None, failure};
    }
    if (freshConnection || !reusedConnectionDied) {
      const Loss loss = lossOf(t, engine->cancelled());
      return {fail(loss == Loss::AfterSending ? lostAnswerError(chainMethod, request.url, failure)
                                              : httpError(chainMethod, request.url, failure)),
              loss, failure};
    }
    if (request.body) {
      Result<BodyPtr> body = request.replay ? request.replay() : Result<BodyPtr>(nullptr);
      if (!body || !*body) return {fail(httpError(chainMethod, request.url, failure))};
      request.body = std::move(*body);
    }
  }

  Transfer& t = *transfer;
  Headers headers = std::move(t.headers);  // later header lines are trailers, not kept
  const int status = t.status;
  // Only a coding the client asked for itself is undone; a caller's own stays as it came.
  const bool askedGzip = clientAsksGzip(request.headers);
  // "x-gzip" is the coding's old name, still to be read as gzip.
  const std::string coding = headers.first("Content-Encoding");
  bool gzipCoded =
      askedGzip && (equalsIgnoringCase(coding, "gzip") || equalsIgnoringCase(coding, "x-gzip"));
  if (gzipCoded) {
    // The body reaches the reader decoded, so these describe bytes nobody sees.
    headers.remove("Content-Encoding");
    headers.remove("Content-Length");
  }
  return {Reply(status, std::move(headers), request.url,
                std::make_unique<TransferBody>(std::move(transfer), gzipCoded))};
}

std::optional<std::chrono::milliseconds> HttpClient::Impl::plannedWait(
    std::chrono::milliseconds wish, const RetryBudget& budget) const {
  return waitWithin(std::max(wish, kLeastWait), budget, shared->retryFor);
}

bool HttpClient::Impl::makeWait(std::chrono::milliseconds wait, RetryBudget& budget,
                                std::optional<bool> shareSaidWhen) {
  // The share said "not now": no request of the run goes out before the wait is over.
  if (shareSaidWhen) gate.refused(RequestGate::Clock::now() + wait, *shareSaidWhen);
  budget.waited += wait;
  gate.wait(wait);
  return !engine->cancelled();
}

bool HttpClient::Impl::askAgain(Attempt& attempt, const Request& chainStart, RetryBudget& budget) {
  const std::string& method = chainStart.method;
  if (shared->retryFor.count() == 0) return false;
  if (!attempt.reply) {
    if (attempt.loss == Loss::None) return false;
    if (attempt.loss == Loss::AfterSending && !isRepeatable(method)) return false;
    const std::optional<std::chrono::milliseconds> wait =
        plannedWait(nextBackoff(budget, random), budget);
    if (!wait) return false;
    console::line("Warning: " + labelOf(chainStart) + ": " + attempt.failure +
                  ", asking again in " + secondsText(*wait) + " s");
    ++budget.backoffs;
    return makeWait(*wait, budget, std::nullopt);
  }
  Reply& reply = *attempt.reply;
  const int status = reply.status();
  const bool refused = refusesForNow(status);
  if (!refused && !(answerLostOnTheWay(status) && isRepeatable(method))) {
    gate.answered();
    return false;
  }
  const std::optional<std::chrono::seconds> named =
      retryAfter(reply.headers(), std::chrono::system_clock::now());
  // A share that names a wait longer than what is left would only refuse again, and may count
  // a request made early against the account: its answer stands.
  if (named && budget.spent() + *named > shared->retryFor) return false;
  const std::optional<std::chrono::milliseconds> wait =
      plannedWait(named ? *named : nextBackoff(budget, random), budget);
  if (!wait) return false;
  std::string answer = std::to_string(status);
  if (refused && shared->refusalWords) {
    std::string body;
    char buffer[kRefusalBodyBytes];
    while (body.size() < kRefusalBodyBytes) {
      Result<size_t> n = reply.read(std::span<char>(buffer, kRefusalBodyBytes - body.size()));
      if (!n || *n == 0) break;
      body.append(buffer, *n);
    }
    if (std::string words = shared->refusalWords(reply.headers().first("Content-Type"), body);
        !words.empty()) {
      answer += " (" + words + ")";
    }
  }
  // Closed before the wait, so that its connection can serve the next request.
  reply.close();
  console::line("Warning: " + labelOf(chainStart) + ": " + answer + ", asking again in " +
                secondsText(*wait) + " s");
  if (!named) ++budget.backoffs;
  return makeWait(*wait, budget, refused ? std::optional<bool>(named.has_value()) : std::nullopt);
}

namespace {

void sayLooking(const std::string& label, const std::string& answer,
                std::chrono::milliseconds wait) {
  console::line("Warning: " + label + ": " + answer + ", looking in " + secondsText(wait) +
                " s whether the move was made");
}

}  // namespace

bool HttpClient::waitBeforeLooking(const std::string& label, const std::string& answer,
                                   RetryBudget& budget) {
  if (impl_->shared->retryFor.count() == 0) return false;
  const std::optional<std::chrono::milliseconds> wait =
      impl_->plannedWait(nextBackoff(budget, impl_->random), budget);
  if (!wait) return false;
  sayLooking(label, answer, *wait);
  ++budget.backoffs;
  return impl_->makeWait(*wait, budget, std::nullopt);
}

void HttpClient::sayLookedAtOnce(const std::string& label, const std::string& answer) {
  sayLooking(label, answer, std::chrono::milliseconds(0));
}

std::uint64_t HttpClient::requestsSent() const {
  return impl_->gate.requestsSent();
}

std::uint64_t HttpClient::waits() const {
  return impl_->gate.waits();
}

void HttpClient::cancel() {
  impl_->shared->cancels->cancel();
}

Result<Reply> HttpClient::send(Request request) {
  RetryBudget ownBudget;
  RetryBudget& budget = request.retryBudget != nullptr ? *request.retryBudget : ownBudget;

  // The first request of the chain is kept apart only once a redirect is followed: most
  // requests are answered at once, and a copy of each (URL, headers, body source) cost more
  // than the rest of the client's own work on it.
  std::optional<Request> first;
  const bool inhibit = request.headers.has(kNoRedirectHeader);
  Request current = std::move(request);
  for (int sent = 1;; ++sent) {
    const Request& chainStart = first ? *first : current;
    Attempt attempt = impl_->sendOnce(current, chainStart.method, budget);
    while (impl_->askAgain(attempt, chainStart, budget)) {
      if (current.body) {
        // Without a replay source the body cannot go again: the last answer stands.
        if (!current.replay) break;
        Result<BodyPtr> body = current.replay();
        if (!body) return fail(body.error());
        current.body = std::move(*body);
      }
      attempt = impl_->sendOnce(current, chainStart.method, budget);
    }
    Result<Reply>& reply = attempt.reply;
    if (!reply) return std::move(reply);
    int status = reply->status();
    if (!isRedirectStatus(status)) return std::move(reply);
    std::string location = reply->headers().first("Location");
    if (location.empty()) return std::move(reply);
    auto target = resolveUrl(current.url, location);
    if (!target) {
      return fail(httpError(chainStart.method, current.url,
                            "invalid redirect target: " + target.error()->text()));
    }
    if (sent == kRedirectLimit) {
      return fail(httpError(chainStart.method, *target,
                            "stopped after " + std::to_string(kRedirectLimit) + " redirects"));
    }
    if (inhibit) return std::move(reply);
    bool keepsBody = status == 307 || status == 308;
    // Without a replay source the body cannot go again: the redirect is the answer.
    if (keepsBody && current.body && !current.replay) return std::move(reply);
    // Before the next request of the chain asks for the body again.
    reply->close();
    auto next = redirectedRequest(chainStart, current, status, *target);
    if (!next) {
      return fail(httpError(chainStart.method, *target,
                            "the request body cannot be sent again: " + next.error()->text(),
                            next.error()));
    }
    if (!first) first = std::move(current);
    current = std::move(*next);
  }
}

}  // namespace tj::http
