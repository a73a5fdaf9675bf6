// What the HTTP clients of one run share to keep to the share's pace: a pause that every request
// waits out while the share has asked for one, the spacing between requests learned from the
// share's refusals, and the sliding window of a request limit the operator knows. A client and
// its siblings share one gate; its state is guarded by its lock once threads share it, and a
// thread waits with the lock let go.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/thread_sharing.h"
#include "http/cancel_group.h"
#include "http/request_limit.h"

namespace tj::http {

class RequestGate {
 public:
  using Clock = std::chrono::steady_clock;

  RequestGate(std::optional<RequestLimit> limit, std::shared_ptr<CancelGroup> cancels);

  // Called once, before a second thread sends through the gate.
  void shareBetweenThreads() { sharing_.switchOn(); }

  // Waits until the next request may go out (the share's pause, the learned spacing and the
  // limit allow it), then counts it as sent. A wait for the limit longer than 10 s is said on
  // one line. Returns at once when the requests are cancelled.
  void admit();

  // The share refused a request: none goes out before `until`. `shareSaidWhen`: the share gave
  // the wait itself (Retry-After); otherwise the spacing between requests grows.
  void refused(Clock::time_point until, bool shareSaidWhen);
  // A request got an answer that was no refusal: after a run of them the spacing eases off.
  void answered();

  // Whether the operator set a request limit.
  bool limited() const { return limit_.has_value(); }
  // Counts requests that went out again without passing the gate: resends that libcurl made
  // by itself, only while no limit is set.
  void countResends(std::uint64_t resends);

  // Sleeps for `wait`, or until the requests are cancelled; counted as one wait of the run.
  void wait(Clock::duration wait);

  // Requests sent and waits made so far, over every client of the gate.
  std::uint64_t requestsSent() const;
  std::uint64_t waits() const;

  // Test seam: the spacing learned so far.
  Clock::duration spacing() const;

 private:
  // The earliest time the next request may go out. With the lock held.
  Clock::time_point nextSlot() const;
  void sleepUntil(Clock::time_point until) const;

  const std::optional<RequestLimit> limit_;
  std::shared_ptr<CancelGroup> cancels_;
  ThreadSharing sharing_;
  mutable std::mutex lock_;  // guards everything below, once threads share the gate

  Clock::time_point pausedUntil_{};
  // The learned spacing, and what it is learned from: the last refusal that named no wait and
  // the answers since.
  Clock::duration spacing_{};
  std::optional<Clock::time_point> lastSend_;
  std::optional<Clock::time_point> firstSend_;
  std::optional<Clock::time_point> lastRefusal_;
  std::uint64_t answeredSinceRefusal_ = 0;
  std::uint64_t answeredInARow_ = 0;
  std::uint64_t answered_ = 0;
  // The send times of the last `limit_->requests` requests.
  std::deque<Clock::time_point> recentSends_;
  Clock::time_point announcedUntil_{};  // the end of the last limit wait said on a line

  std::uint64_t sent_ = 0;
  std::uint64_t waits_ = 0;
};

}  // namespace tj::http
