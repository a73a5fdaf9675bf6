// Checks a request before anything of it is sent: a method or header that could
// change the shape of the request on the wire is refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/headers.h"

namespace tj::http {

// The longest URL a request may have: room for any path the walk can reach, escaped, where
// no share serves one near it. The HTTP library refuses URLs only at a length several times
// this, after copies of them have taken their memory, and with a text that names another
// cause.
inline constexpr size_t kMaxUrlBytes = 1024 * 1024;

// "" when the URL is short enough to be sent; otherwise why not.
std::string urlProblem(std::string_view url);

// "" when the method and every header field may go on the wire; otherwise why not.
// The text names a refused header but never shows its value, which may hold credentials.
std::string requestProblem(std::string_view method, const Headers& headers);

}  // namespace tj::http
