// Dates in the form HTTP writes them (RFC 1123), as in "Sun, 06 Nov 1994 08:49:37 GMT".
#pragma once

#include <ctime>
#include <optional>
#include <string_view>

namespace tj::webdav {

// The point in time, or nothing when the text is in any other form. The zone
// abbreviation is read as UTC: HTTP dates are always written in GMT.
std::optional<std::time_t> parseHttpDate(std::string_view text);

}  // namespace tj::webdav
