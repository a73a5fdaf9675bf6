#include "report/local_time.h"

#include <cstdio>
#include <cstdlib>

namespace tj::report {
namespace {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
long long daysFromCivil(long long year, unsigned month, unsigned day) {
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// The moment a broken-down time names when it is read as UTC.
long long secondsAsUtc(const std::tm& tm) {
  return daysFromCivil(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1),
                       static_cast<unsigned>(tm.tm_mday)) *
             86400 +
         tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec;
}

}  // namespace

std::string isoLocalTime(std::time_t moment) {
  std::tm local{};
  std::tm utc{};
#ifdef _WIN32
  localtime_s(&local, &moment);
  gmtime_s(&utc, &moment);
#else
  tzset();
  localtime_r(&moment, &local);
  gmtime_r(&moment, &utc);
#endif
  // The offset is what separates the two readings of the same moment; no zone name needed.
  const long long offset = secondsAsUtc(local) - secondsAsUtc(utc);
  const long long minutes = (offset < 0 ? -offset : offset) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02lld:%02lld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

}  // namespace tj::report
