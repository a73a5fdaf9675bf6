/*
 * Lets requests through to the fake tree while the quota has room and refuses the others in the
 * configured manner. The share's server calls answer(), which has judge() count the request and,
 * when it is over the quota, refusal() build the reply and note how long the client was asked to
 * wait. Both work on the same quota, block and pause times and need the mutex held; the tree is
 * asked after it is released. A request is logged once its reply is known.
 */
#include "quota_share.h"

#include <algorithm>
#include <ctime>

namespace tj::test {
namespace {

using namespace std::chrono_literals;

// A request that comes this little before the end of a pause came at its end: the client's
// clock and the share's are read at different moments.
constexpr auto kClockSlack = 10ms;

std::string httpDate(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

}  // namespace

void PrintTo(Refusal refusal, std::ostream* out) {
  switch (refusal) {
    case Refusal::BlockedTemporarily:
      *out << "503 BlockedTemporarily";
      return;
    case Refusal::TooManyRequests:
      *out << "429 without Retry-After";
      return;
    case Refusal::RetryAfterSeconds:
      *out << "429 with Retry-After in seconds";
      return;
    case Refusal::RetryAfterDate:
      *out << "429 with Retry-After as a date";
      return;
  }
  *out << "Refusal(" << static_cast<int>(refusal) << ")";
}

QuotaShare::QuotaShare(FakeDavTree& tree, QuotaOptions options)
    : tree_(tree),
      options_(options),
      share_([this](const RecordedRequest& request) { return answer(request); }) {}

std::string QuotaShare::davUrl() const {
  return share_.baseUrl() + "/dav";
}

ScriptedReply QuotaShare::answer(const RecordedRequest& request) {
  const Clock::time_point now = Clock::now();
  LoggedRequest entry = loggedRequest(request, now);
  ScriptedReply reply;
  {
    std::lock_guard lock(mutex_);
    const Verdict verdict = judge(now);
    entry.whileBlocked = verdict.whileBlocked;
    entry.refused = verdict.refused;
    if (verdict.refused) reply = refusal(now, verdict.freeAt);
  }
  if (!entry.refused) {
    reply = tree_.handle(request);
    entry.done = reply.status >= 200 && reply.status < 300;
    if (request.method == "GET" && options_.readTakes > 0ms) {
      constexpr int kPieces = 4;
      // Rounds the piece size up so that four pieces hold the whole body: 10 bytes go as 3, 3, 3
      // and 1.
      reply.trickle = {.every = options_.readTakes / kPieces,
                       .bytes = (reply.body.size() + kPieces - 1) / kPieces};
    }
  }
  entry.status = reply.status;
  log_.add(std::move(entry));
  return reply;
}

QuotaShare::Verdict QuotaShare::judge(Clock::time_point now) {
  Verdict verdict;
  // Worked out before refusal() moves the pause, so the refusal that starts a pause does not count
  // against itself. With a pause from 0 to 1000 ms and 250 ms on the way, a request at 200 or at
  // 995 is not marked, one at 500 is.
  verdict.whileBlocked = now + kClockSlack < pauseEnd_ && now >= pauseStart_ + options_.onTheWay;
  const bool extends = options_.extendBlockBy > 0ms;
  if (extends && now < blockEnd_) {
    blockEnd_ = std::max(blockEnd_, now + options_.extendBlockBy);
    verdict.refused = true;
    verdict.freeAt = blockEnd_;
    return verdict;
  }
  if (options_.kind == QuotaWindow::Sliding) {
    while (!letThrough_.empty() && now - letThrough_.front() >= options_.window) {
      letThrough_.pop_front();
    }
  } else if (const long span = static_cast<long>((now - start_) / options_.window);
             span != fixedSpan_) {
    // In a later span the count starts afresh: with a window of 2 s, a request at 4.5 s falls in
    // span 2.
    letThrough_.clear();
    fixedSpan_ = span;
  }
  if (letThrough_.size() < static_cast<size_t>(options_.requests)) {
    letThrough_.push_back(now);
    return verdict;
  }
  verdict.refused = true;
  // Sliding, with two requests let through at 0 and 300 ms in a window of 1 s, a third at 400 ms
  // is told 1000 ms, when the oldest leaves.
  verdict.freeAt = options_.kind == QuotaWindow::Sliding
                       ? letThrough_.front() + options_.window
                       : start_ + (fixedSpan_ + 1) * options_.window;
  if (extends) blockEnd_ = verdict.freeAt;
  return verdict;
}

ScriptedReply QuotaShare::refusal(Clock::time_point now, Clock::time_point freeAt) {
  ScriptedReply reply{.status = 429, .reason = "Too Many Requests"};
  Clock::time_point pauseEnd = now + options_.leastPause;
  switch (options_.refusal) {
    case Refusal::BlockedTemporarily:
      reply = {.status = 503,
               .headers = {{"Content-Type", "application/xml; charset=utf-8"}},
               .body = kBlockedTemporarilyBody};
      break;
    case Refusal::TooManyRequests:
      break;
    case Refusal::RetryAfterSeconds: {
      const auto seconds = std::max(std::chrono::ceil<std::chrono::seconds>(freeAt - now), 1s);
      reply.headers = {{"Retry-After", std::to_string(seconds.count())}};
      pauseEnd = now + seconds;
      break;
    }
    case Refusal::RetryAfterDate: {
      const auto wallNow = std::chrono::system_clock::now();
      // The wait is measured on the steady clock and only then added to the wall clock, since an
      // HTTP date has whole seconds of wall time.
      const auto date = std::chrono::ceil<std::chrono::seconds>(wallNow + (freeAt - now));
      reply.headers = {{"Retry-After", httpDate(date)}};
      pauseEnd = now + (date - wallNow);
      break;
    }
  }
  // A refusal during a running pause keeps its start, so the allowance for requests on the way
  // runs from the first refusal only.
  if (now >= pauseEnd_) pauseStart_ = now;
  pauseEnd_ = std::max(pauseEnd_, pauseEnd);
  return reply;
}

}  // namespace tj::test
