/*
 * Parses a date by eating the text from the front: each helper removes what it matched, so the
 * order of the calls is the format itself. The first mismatch ends the parse with nullopt; the
 * fields are then checked as a calendar date and time and turned into seconds since 1970.
 */
#include "webdav/http_date.h"

#include <array>
#include <chrono>

namespace tj::webdav {
namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun"};
// The position counts: index 0 is "Jan", and the parser adds 1 to get the month number.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads exactly `count` digits.
bool digits(std::string_view& text, size_t count, int& value) {
  // Checked first, so that the loop cannot read past the end. On a non-digit `value` may be half
  // built, but `text` is left whole.
  if (text.size() < count) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(count);
  return true;
}

bool literal(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

template <size_t N>
int indexOf(std::string_view& text, const std::array<std::string_view, N>& names) {
  // No name in either table begins another, so the first match is the only one. Matching is
  // case-sensitive.
  for (size_t i = 0; i < N; ++i) {
    if (literal(text, names[i])) return static_cast<int>(i);
  }
  return -1;
}

// Gets all the text that is left, so anything after the zone fails too: "GMT" passes, "GMT " and
// "+0000" do not.
bool isZoneAbbreviation(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

}  // namespace

std::optional<std::time_t> parseHttpDate(std::string_view text) {
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The weekday must be a known name but is not compared with the date.
  if (indexOf(text, kWeekdays) < 0 || !literal(text, ", ") || !digits(text, 2, day) ||
      !literal(text, " ")) {
    return std::nullopt;
  }
  int month = indexOf(text, kMonths);
  if (month < 0 || !literal(text, " ") || !digits(text, 4, year) || !literal(text, " ") ||
      !digits(text, 2, hour) || !literal(text, ":") || !digits(text, 2, minute) ||
      !literal(text, ":") || !digits(text, 2, second) || !literal(text, " ") ||
      !isZoneAbbreviation(text)) {
    return std::nullopt;
  }
  using namespace std::chrono;
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month + 1)),
                      std::chrono::day(static_cast<unsigned>(day))};
  // Two digits can still hold 99, and ok() refuses days such as 31 Feb. A leap second, written as
  // 60, is refused.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // 06 Nov 1994 is day 9075 and 08:49:37 is 31777 seconds, which gives 784111777.
  auto point = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
  return static_cast<std::time_t>(duration_cast<seconds>(point.time_since_epoch()).count());
}

}  // namespace tj::webdav
