// When a request is asked again, and after how long. A share that refuses a request for now
// (429, 503) is asked again after the wait it names (Retry-After) or after a backoff of 1 s,
// 2 s, 4 s, ... with jitter, at most 5 min a wait; a request whose answer was lost (502, 504,
// or a transport failure with no reply) is asked again the same way when sending it twice does
// no harm. The waits of one request add up to at most the client's retry_for.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string_view>

#include "http/headers.h"

namespace tj::http {

inline constexpr auto kLongestBackoff = std::chrono::minutes(5);

// Whether a request with this method changes nothing on the server, so that sending it again
// when its answer was lost does no harm.
bool isRepeatable(std::string_view method);

// The status of a share that refuses a request for now.
inline bool refusesForNow(int status) {
  return status == 429 || status == 503;
}
// The status of a proxy or gateway that lost the share's answer.
inline bool answerLostOnTheWay(int status) {
  return status == 502 || status == 504;
}

// The wait a reply's Retry-After names: whole seconds, or an HTTP date (a date past gives no
// wait). None when the header is missing or cannot be read.
std::optional<std::chrono::seconds> retryAfter(const Headers& headers,
                                               std::chrono::system_clock::time_point now);

// One request's waits so far: they go on adding up whichever attempts they follow, and a
// caller that asks again itself (a move whose answer was lost) keeps one for all its attempts.
// The time since its first attempt counts too: a share that hangs for idle_timeout on every
// attempt is not asked again for hours.
struct RetryBudget {
  std::chrono::milliseconds waited{0};
  int backoffs = 0;  // waits the request chose itself, for the next backoff
  std::optional<std::chrono::steady_clock::time_point> firstAttempt{};

  // What the request has spent of retry_for: its waits, or the time since its first attempt
  // when that is more.
  std::chrono::milliseconds spent() const {
    if (!firstAttempt) return waited;
    return std::max(waited, std::chrono::ceil<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - *firstAttempt));
  }
};

// The next backoff of `budget`: 2^n s for the n-th, with up to a quarter more of jitter, at
// most kLongestBackoff.
std::chrono::milliseconds nextBackoff(const RetryBudget& budget, std::mt19937& random);

// The wait to make, given the wish (the share's or the backoff's) and what is left of
// `retryFor`: the whole wish when it fits, what is left otherwise, none when nothing is left.
std::optional<std::chrono::milliseconds> waitWithin(std::chrono::milliseconds wish,
                                                    const RetryBudget& budget,
                                                    std::chrono::seconds retryFor);

}  // namespace tj::http
