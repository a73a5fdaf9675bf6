// Checks a request before anything of it is sent: a method or header that could
// change the shape of the request on the wire is refused.
#pragma once

#include <string>

#include "http/headers.h"

namespace tj::http {

// "" when the method and every header field may go on the wire; otherwise why not.
// The text names a refused header but never shows its value, which may hold credentials.
std::string requestProblem(std::string_view method, const Headers& headers);

}  // namespace tj::http
