#include "http/request_gate.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <thread>

#include "console/logger.h"
#include "http/retry_rules.h"

namespace tj::http {
namespace {

using namespace std::chrono_literals;

// How often a thread that waits looks whether the requests were cancelled.
constexpr auto kCancelLook = 200ms;
// A wait for the limit longer than this is said on a line.
constexpr auto kSaidWait = 10s;
// After this many answers in a row the learned spacing eases off by a tenth, and below the
// least spacing it is dropped.
constexpr std::uint64_t kEaseAfter = 100;
constexpr auto kLeastSpacing = 1ms;

std::string clockTime(std::chrono::system_clock::time_point at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &tm);
  return text;
}

long long wholeSecondsUp(RequestGate::Clock::duration d) {
  return std::chrono::ceil<std::chrono::seconds>(d).count();
}

}  // namespace

RequestGate::RequestGate(std::optional<RequestLimit> limit, std::shared_ptr<CancelGroup> cancels)
    : limit_(limit), cancels_(std::move(cancels)) {}

RequestGate::Clock::time_point RequestGate::nextSlot() const {
  Clock::time_point slot = pausedUntil_;
  if (lastSend_ && spacing_ > Clock::duration::zero()) slot = std::max(slot, *lastSend_ + spacing_);
  if (limit_ && recentSends_.size() >= static_cast<size_t>(limit_->requests)) {
    slot = std::max(slot, recentSends_.front() + limit_->window);
  }
  return slot;
}

void RequestGate::admit() {
  for (;;) {
    auto held = sharing_.hold(lock_);
    const Clock::time_point now = Clock::now();
    const Clock::time_point slot = nextSlot();
    if (slot <= now || cancels_->cancelled()) {
      lastSend_ = now;
      if (!firstSend_) firstSend_ = now;
      ++sent_;
      if (limit_) {
        recentSends_.push_back(now);
        while (recentSends_.size() > static_cast<size_t>(limit_->requests)) {
          recentSends_.pop_front();
        }
      }
      return;
    }
    const bool forTheLimit = limit_ &&
                             recentSends_.size() >= static_cast<size_t>(limit_->requests) &&
                             slot == recentSends_.front() + limit_->window && slot > pausedUntil_;
    if (forTheLimit && slot - now > kSaidWait && slot > announcedUntil_ + 1s) {
      announcedUntil_ = slot;
      const auto goesOn =
          std::chrono::system_clock::now() +
          std::chrono::duration_cast<std::chrono::system_clock::duration>(slot - now);
      console::line("Warning: waiting " + std::to_string(wholeSecondsUp(slot - now)) +
                    " s to keep within max_requests " + std::to_string(limit_->requests) + "/" +
                    std::to_string(limit_->window.count()) + ", going on at " + clockTime(goesOn));
    }
    held = {};
    sleepUntil(slot);
  }
}

void RequestGate::refused(Clock::time_point until, bool shareSaidWhen) {
  auto held = sharing_.hold(lock_);
  pausedUntil_ = std::max(pausedUntil_, until);
  answeredInARow_ = 0;
  if (shareSaidWhen) return;
  // The share's pace, as far as it shows: the time since the last refusal (the first request
  // when there was none) over the answers it gave meanwhile. The spacing grows at each refusal,
  // at least by a quarter, so that a share whose limit the estimate misses is met in the end.
  // With no answer since, the pace does not show.
  const Clock::time_point now = Clock::now();
  const Clock::time_point since = lastRefusal_ ? *lastRefusal_ : firstSend_.value_or(now);
  const std::uint64_t answers = lastRefusal_ ? answeredSinceRefusal_ : answered_;
  const Clock::duration estimate =
      answers > 0 ? (now - since) / static_cast<Clock::rep>(answers) : Clock::duration::zero();
  // At most the longest wait the client chooses itself: a share that refuses now and then
  // whatever the pace would otherwise stretch it without end.
  spacing_ = std::min<Clock::duration>(
      std::max({estimate, spacing_ + spacing_ / 4, Clock::duration(kLeastSpacing)}),
      kLongestBackoff);
  lastRefusal_ = now;
  answeredSinceRefusal_ = 0;
}

void RequestGate::answered() {
  auto held = sharing_.hold(lock_);
  ++answered_;
  ++answeredSinceRefusal_;
  if (spacing_ == Clock::duration::zero()) return;
  if (++answeredInARow_ % kEaseAfter != 0) return;
  spacing_ -= spacing_ / 10;
  if (spacing_ < kLeastSpacing) spacing_ = Clock::duration::zero();
}

void RequestGate::countResends(std::uint64_t resends) {
  auto held = sharing_.hold(lock_);
  sent_ += resends;
}

void RequestGate::wait(Clock::duration wait) {
  {
    auto held = sharing_.hold(lock_);
    ++waits_;
  }
  sleepUntil(Clock::now() + wait);
}

void RequestGate::sleepUntil(Clock::time_point until) const {
  while (!cancels_->cancelled()) {
    const Clock::time_point now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kCancelLook));
  }
}

std::uint64_t RequestGate::requestsSent() const {
  auto held = sharing_.hold(lock_);
  return sent_;
}

std::uint64_t RequestGate::waits() const {
  auto held = sharing_.hold(lock_);
  return waits_;
}

RequestGate::Clock::duration RequestGate::spacing() const {
  auto held = sharing_.hold(lock_);
  return spacing_;
}

}  // namespace tj::http
