// A moment as ISO 8601 local time with its offset from UTC: "2024-05-01T09:30:00+08:00".
#pragma once

#include <ctime>
#include <string>

namespace tj::report {

// In the local time zone (TZ where it is set).
std::string isoLocalTime(std::time_t moment);

}  // namespace tj::report
