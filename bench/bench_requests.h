// The request sequence of one walk, as the server's access log recorded it, turned into the
// replays: raw request bytes for tj_replay and tj_floor, and a configuration file for one curl
// process. All three send the bytes tj sends (bench_requests_test checks it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "real_server.h"

namespace tj::bench {

struct Credentials {
  std::string user;
  std::string password;
};

struct ReplayPlan {
  std::string baseUrl;                       // "http://127.0.0.1:PORT"
  std::optional<Credentials> credentials{};  // sent with every request the walk got past 401
  std::vector<test::AccessRecord> requests{};
};

// The bytes tj sends for request `index` of the plan: the same header lines in the same
// order, the listing body in chunked coding.
std::string requestBytes(const ReplayPlan& plan, std::size_t index);

// The records of requests tj_replay counts the markers of: the successful GETs.
bool countsMarkers(const test::AccessRecord& record);

// Writes the records for tj_replay and tj_floor (see replay_file.h).
void writeReplayFile(const ReplayPlan& plan, const std::filesystem::path& file);

// Writes a curl configuration: one transfer per request, joined by "next" so that they share
// one connection; the bodies of the counted GETs go to standard output, all else is dropped.
void writeCurlConfig(const ReplayPlan& plan, const std::filesystem::path& file,
                     const std::filesystem::path& listingBodyFile);

}  // namespace tj::bench
