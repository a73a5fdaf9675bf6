// A limit on requests the operator knows: at most `requests` requests in any `window`.
#pragma once

#include <chrono>

namespace tj::http {

struct RequestLimit {
  int requests = 0;
  std::chrono::seconds window{0};
};

}  // namespace tj::http
