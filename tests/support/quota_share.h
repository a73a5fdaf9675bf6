// A share that limits requests, over a FakeDavTree: at most N requests in a window, the rest
// refused for now as cloud drives, appliances and proxies refuse them. It logs every request
// with its time (ShareLog), so a test can check what a client did with the refusals: requests
// sent while the share had asked for a pause, requests in any window, moves made twice.
//
// Usage:
//   FakeDavTree tree;  SampleTree::standard().addTo(tree);
//   QuotaShare share(tree, {.requests = 7, .window = 2s, .refusal = Refusal::RetryAfterSeconds});
//   ... TJ_WEBDAV = share.davUrl() ...
//   EXPECT_THAT(share.log().sentWhileBlocked(), IsEmpty());
//
// The quota: a request is let through when fewer than `requests` requests were let through in
// the window before it (sliding: the `window` up to it; fixed: the span of `window` it falls
// in, counted from the share's start); refused requests take nothing of the quota. With
// `extendBlockBy`, a refusal blocks the share until the quota frees, and every request that
// comes meanwhile is refused and pushes the end of the block to at least that long after it.
//
// When the share asked for a pause: after a refusal with Retry-After, until the time it names
// (seconds from then, rounded up; or the HTTP date of the next whole second); after one without,
// for `leastPause`. A request that comes within `onTheWay` of the first refusal of such a pause
// was sent before the refusal could arrive (other requests in flight) and is not counted as
// sent while blocked.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>

#include "fake_dav_tree.h"
#include "fake_share.h"
#include "share_log.h"

namespace tj::test {

enum class QuotaWindow { Sliding, Fixed };

// How the share refuses a request over its quota.
enum class Refusal {
  BlockedTemporarily,  // 503 with an XML body naming the block, as a cloud drive sends it
  TooManyRequests,     // 429 without Retry-After
  RetryAfterSeconds,   // 429 with Retry-After in seconds
  RetryAfterDate,      // 429 with Retry-After as an HTTP date
};

void PrintTo(Refusal refusal, std::ostream* out);

// The body of a BlockedTemporarily refusal.
inline constexpr const char* kBlockedTemporarilyBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:error xmlns:d=\"DAV:\" xmlns:s=\"http://sabredav.org/ns\">"
    "<s:exception>BlockedTemporarily</s:exception>"
    "<s:message>Too many requests are received recently</s:message></d:error>";

struct QuotaOptions {
  int requests = 10;
  std::chrono::milliseconds window{2000};
  QuotaWindow kind = QuotaWindow::Sliding;
  Refusal refusal = Refusal::BlockedTemporarily;
  std::chrono::milliseconds extendBlockBy{0};  // 0: no block beyond the quota
  std::chrono::milliseconds onTheWay{250};
  // The pause a refusal without Retry-After asks for: a little less than the least a client
  // waits (1 s).
  std::chrono::milliseconds leastPause{900};
  // How long a file's content takes to arrive: with several requests in flight, reads that end
  // at different times leave requests of their own to send while the share has asked for a pause.
  std::chrono::milliseconds readTakes{0};
};

class QuotaShare {
 public:
  // `tree` must outlive the share.
  QuotaShare(FakeDavTree& tree, QuotaOptions options);

  std::string davUrl() const;  // the share's root URL, ".../dav"
  const ShareLog& log() const { return log_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Verdict {
    bool refused = false;
    bool whileBlocked = false;
    Clock::time_point freeAt{};  // a refused request: when the share lets requests through again
  };

  ScriptedReply answer(const RecordedRequest& request);
  // Takes the request's part of the quota, or refuses it. Expects the lock to be held.
  Verdict judge(Clock::time_point now);
  // The refusal of a request that came at `now`, which also sets the pause it asks for.
  // Expects the lock to be held.
  ScriptedReply refusal(Clock::time_point now, Clock::time_point freeAt);

  FakeDavTree& tree_;
  const QuotaOptions options_;
  const Clock::time_point start_ = Clock::now();
  ShareLog log_;

  std::mutex mutex_;
  std::deque<Clock::time_point> letThrough_;  // sliding: within the last window
  long fixedSpan_ = -1;                       // fixed: the span counted in letThrough_
  Clock::time_point blockEnd_{};              // extendBlockBy: refusing everything until then
  Clock::time_point pauseStart_{};            // the first refusal of the pause asked for
  Clock::time_point pauseEnd_{};

  FakeShare share_;  // last: its threads call answer() until it is gone
};

}  // namespace tj::test
