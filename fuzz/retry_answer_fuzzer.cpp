// What a share says when it refuses a request for now or its answer was lost: the
// "Retry-After" header, the waits it leads to, and the words of a 429 or 503 body. Lines of
// the input: the clock's time now (seconds since 1970, may be negative, ".nanoseconds"
// optional), the Retry-After value, the body's Content-Type; the rest is the body.
//
// A wait is never negative. Digits alone are that many seconds whatever the time (a number
// beyond a year may stand for any wait of a year or more: no run waits that long). A date is
// the time until then: an hour later, it is an hour less, or none once it has passed (a wait
// beyond a year again any of a year or more). Every wait counts in milliseconds, as the
// client counts them. The words are one line of at most 200 characters, and the console shows
// them as well-formed UTF-8 without a control character.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "console/visible_text.h"
#include "fuzz_input.h"
#include "http/client.h"
#include "http/headers.h"
#include "http/retry_rules.h"
#include "shown_text.h"
#include "webdav/refusal_words.h"

namespace {

using namespace std::chrono_literals;
using tj::fuzz::finding;
using SystemTime = std::chrono::system_clock::time_point;

constexpr long long kYear = 365LL * 86400;
// Far enough from 1970 either way that an hour or a year later still fits the clock (whose
// nanoseconds reach about 292 years either way).
constexpr long long kFarthestNow = 8'000'000'000LL;

std::string_view nextLine(std::string_view& rest) {
  const size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// "[-]seconds[.nanoseconds]", held within kFarthestNow; a line that is not one is a fixed
// time in 2023.
SystemTime readNow(std::string_view text) {
  bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  long long seconds = 0;
  long long nanoseconds = 0;
  size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    seconds = std::min(seconds * 10 + (text[at] - '0'), kFarthestNow);
  }
  if (at == 0) return std::chrono::system_clock::from_time_t(1700000000);
  if (at < text.size() && text[at] == '.') {
    long long scale = 100'000'000;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9' && scale > 0; ++at) {
      nanoseconds += (text[at] - '0') * scale;
      scale /= 10;
    }
  }
  const auto since = std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(negative ? -since : since));
}

// The number a value of digits alone says (blanks and tabs around it aside), held at
// LLONG_MAX; none for any other value.
std::optional<long long> digitsValue(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  long long number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    number = number > (INT64_MAX - digit) / 10 ? INT64_MAX : number * 10 + digit;
  }
  return number;
}

std::optional<std::chrono::seconds> named(std::string_view value, SystemTime now) {
  tj::http::Headers headers;
  headers.add("Retry-After", std::string(value));
  return tj::http::retryAfter(headers, now);
}

void checkRetryAfter(std::string_view value, SystemTime now) {
  const std::optional<std::chrono::seconds> wait = named(value, now);
  if (wait && *wait < 0s) finding("a negative wait");

  if (const std::optional<long long> number = digitsValue(value)) {
    if (!wait) finding("a number of seconds gives no wait");
    if (*number <= kYear && wait->count() != *number) {
      finding("the wait is not the number of seconds the share names");
    }
    if (*number > kYear && (wait->count() < kYear || wait->count() > *number)) {
      finding("a wait of more than a year is made shorter than a year, or longer than named");
    }
    for (long long later : {1LL, 3600LL}) {
      if (named(value, now + std::chrono::seconds(later)) != wait) {
        finding("a wait in seconds depends on the time");
      }
    }
    return;
  }

  // A date: the wait is the time until then, by whole seconds of the clock.
  for (long long later : {1LL, 3600LL, kYear}) {
    const std::optional<std::chrono::seconds> after =
        named(value, now + std::chrono::seconds(later));
    if (after.has_value() != wait.has_value()) finding("a date reads only at some times");
    if (!wait) continue;
    const long long expected = std::max(0LL, wait->count() - later);
    if (expected <= kYear ? after->count() != expected
                          : after->count() < kYear || after->count() > wait->count()) {
      finding("a date's wait does not shrink as the time passes");
    }
  }
}

// The waits as a client makes them: the share's (at least a second) or a backoff, within
// what is left of retry_for.
void checkWaits(std::optional<std::chrono::seconds> wish, std::mt19937& random) {
  struct Budget {
    std::chrono::milliseconds waited;
    int backoffs;
    std::chrono::seconds retryFor;
  } budgets[] = {
      {0ms, 0, 1800s},      {1799'500ms, 3, 1800s}, {1800s, 7, 1800s}, {0ms, 19, 86400s},
      {86400s, 20, 86400s}, {5s, 63, 1s},           {0ms, 1000, 0s},
  };
  for (const Budget& b : budgets) {
    tj::http::RetryBudget budget{.waited = b.waited, .backoffs = b.backoffs};
    const std::chrono::milliseconds backoff = tj::http::nextBackoff(budget, random);
    if (backoff < 1s || backoff > tj::http::kLongestBackoff) {
      finding("a backoff below a second or above the longest");
    }
    // A share that names more than what is left is not asked again (client.cpp).
    if (wish && budget.spent() + *wish > b.retryFor) continue;
    const std::chrono::milliseconds asked =
        std::max<std::chrono::milliseconds>(wish ? *wish : backoff, 1s);
    const std::optional<std::chrono::milliseconds> wait =
        tj::http::waitWithin(asked, budget, b.retryFor);
    if (!wait) continue;
    if (*wait <= 0ms) finding("a wait of nothing or less is made");
    if (*wait > asked) finding("a wait longer than asked");
    if (budget.waited + *wait > b.retryFor) finding("the waits go past retry_for");
  }
}

size_t characters(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80         ? 1
                          : lead >> 5 == 0x6  ? 2
                          : lead >> 4 == 0xE  ? 3
                          : lead >> 3 == 0x1E ? 4
                                              : 1;
    // A byte that begins no whole well-formed sequence is a character of its own.
    const bool whole =
        at + length <= text.size() && tj::test::decodeUtf8(text.substr(at, length)).has_value();
    at += whole ? length : 1;
  }
  return count;
}

void checkWords(std::string_view contentType, std::string_view body) {
  const std::string words = tj::webdav::refusalWords(contentType, body);
  if (characters(words) > 200) finding("the share's words are longer than 200 characters");
  if (words.find_first_of("\t\r\n") != std::string::npos || words.starts_with(' ') ||
      words.find("  ") != std::string::npos) {
    finding("the share's words are not on one line with single blanks");
  }
  const auto points = tj::test::decodeUtf8(tj::console::visibleText(words));
  if (!points) finding("the words as shown are not well-formed UTF-8");
  for (char32_t c : *points) {
    if (c < 0x20 || c == 0x7F || tj::test::mustBeShownEscaped(c)) {
      finding("the words as shown hold a control character");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const SystemTime now = readNow(nextLine(rest));
  const std::string_view retryAfter = nextLine(rest);
  const std::string_view contentType = nextLine(rest);
  // The client reads no more of a refusal's body than this.
  const std::string_view body = rest.substr(0, tj::http::kRefusalBodyBytes);

  checkRetryAfter(retryAfter, now);
  std::mt19937 random(static_cast<std::uint32_t>(size));
  checkWaits(named(retryAfter, now), random);
  checkWords(contentType, body);
  return 0;
}
