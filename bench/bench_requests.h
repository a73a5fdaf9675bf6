// The request sequence of one walk, as the server's access log recorded it, turned into the
// two replays: raw request bytes for tj_replay, and a configuration file for one curl process.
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

// The records of requests tj_replay counts the markers of: the successful GETs.
bool countsMarkers(const test::AccessRecord& record);

// Writes the records for tj_replay (see replay.cpp).
void writeReplayFile(const ReplayPlan& plan, const std::filesystem::path& file);

// Writes a curl configuration: one transfer per request, joined by "next" so that they share
// one connection; the bodies of the counted GETs go to standard output, all else is dropped.
void writeCurlConfig(const ReplayPlan& plan, const std::filesystem::path& file,
                     const std::filesystem::path& listingBodyFile);

}  // namespace tj::bench
