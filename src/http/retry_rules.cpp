#include "http/retry_rules.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

#include "base/text.h"

namespace tj::http {

bool isRepeatable(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "PROPFIND";
}

std::optional<std::chrono::seconds> retryAfter(const Headers& headers,
                                               std::chrono::system_clock::time_point now) {
  if (!headers.has("Retry-After")) return std::nullopt;
  const std::string value(trimFront(trimBack(headers.first("Retry-After"), " \t")));
  if (value.empty()) return std::nullopt;
  if (value.find_first_not_of("0123456789") == std::string::npos) {
    // Zeros in front say nothing; more digits after them than any wait a run could make: a
    // day is more than retry_for allows.
    const std::string_view digits = trimFront(value, "0");
    if (digits.size() > 9) return std::chrono::seconds(86400 * 365);
    return std::chrono::seconds(digits.empty() ? 0 : std::stoll(std::string(digits)));
  }
  // libcurl reads the date forms HTTP allows.
  const time_t at = curl_getdate(value.c_str(), nullptr);
  if (at == -1) return std::nullopt;
  // In whole seconds: a far date (year 2262 on) does not fit the clock's own unit. A date more
  // than ten thousand years away (the reader takes years up to two billion) is held at that, so
  // that the wait still counts in milliseconds; no run waits so long either way.
  constexpr long long kFarthest = 10000LL * 365 * 86400;
  const long long wait = static_cast<long long>(at) -
                         std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  return std::chrono::seconds(std::clamp(wait, 0LL, kFarthest));
}

std::chrono::milliseconds nextBackoff(const RetryBudget& budget, std::mt19937& random) {
  const std::chrono::milliseconds longest = kLongestBackoff;
  std::chrono::milliseconds base = longest;
  if (budget.backoffs < 20)
    base = std::min(longest, std::chrono::milliseconds(1000LL << budget.backoffs));
  std::uniform_int_distribution<long long> jitter(0, base.count() / 4);
  return std::min(longest, base + std::chrono::milliseconds(jitter(random)));
}

std::optional<std::chrono::milliseconds> waitWithin(std::chrono::milliseconds wish,
                                                    const RetryBudget& budget,
                                                    std::chrono::seconds retryFor) {
  const std::chrono::milliseconds left = retryFor - budget.spent();
  if (left <= std::chrono::milliseconds::zero()) return std::nullopt;
  return std::min(wish, left);
}

}  // namespace tj::http
