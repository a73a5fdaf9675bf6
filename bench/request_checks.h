// What the server saw in a run, held against tj's first walk: the same requests (method,
// target and status of each), in the same order or, for a walk that keeps several requests in
// flight, in any order; and the connections they came on.
#pragma once

#include <string>
#include <vector>

#include "real_server.h"

namespace tj::bench {

// "GET /dav/a.txt 200".
std::string describe(const test::AccessRecord& record);

// "" when `seen` is `expected` request by request; else the first request that differs.
std::string differentRequests(const std::vector<test::AccessRecord>& expected,
                              const std::vector<test::AccessRecord>& seen);

// "" when `seen` holds each request of `expected` as often, in any order; else the first
// request (in the order of `expected`, then of `seen`) sent a different number of times.
std::string differentRequestCounts(const std::vector<test::AccessRecord>& expected,
                                   const std::vector<test::AccessRecord>& seen);

// The connections the requests came on.
int distinctConnections(const std::vector<test::AccessRecord>& records);

}  // namespace tj::bench
