// What a test share saw of a run, request by request: when each came and what became of it,
// for the checks of a share that limits requests or loses its answers. Thread-safe.
//
// Usage:
//   ShareLog log;
//   log.add({.at = now, .method = "MOVE", .path = "/dav/a.log", ..., .done = true});
//   EXPECT_THAT(log.repeatedAfterDone(), IsEmpty());
//   EXPECT_LE(log.mostInAnyWindow(2s), 10);
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "fake_share.h"

namespace tj::test {

struct LoggedRequest {
  std::chrono::steady_clock::time_point at{};
  std::string method;
  std::string path;         // the target's path, percent-decoded
  std::string depth;        // the Depth header; "" when none
  std::string destination;  // a MOVE's Destination, its path percent-decoded; "" for others
  int status = 0;           // the status the share sent; 0 when no answer went out
  bool done = false;        // the share did what was asked: the move made, the listing or file sent
  bool refused = false;     // refused for now: the share limits requests
  bool whileBlocked = false;  // came while the share had asked for a pause
};

// The request as the log keeps it, come at `at`; what became of it is the caller's to add.
LoggedRequest loggedRequest(const RecordedRequest& request,
                            std::chrono::steady_clock::time_point at);

// "MOVE /dav/a.log -> /dav/a.txt: 503, refused" and the like, for failure messages.
void PrintTo(const LoggedRequest& request, std::ostream* out);

class ShareLog {
 public:
  void add(LoggedRequest request);
  std::vector<LoggedRequest> requests() const;  // in the order they came

  int refusals() const;
  std::vector<LoggedRequest> sentWhileBlocked() const;
  // A move, a read or a listing (PROPFIND, Depth 1) sent again after the share had done it:
  // the same method, path and destination as an earlier request that was done. A move that
  // the share made but whose answer it lost counts as done.
  std::vector<LoggedRequest> repeatedAfterDone() const;
  // How often the share made a move, by source path.
  std::map<std::string, int> movesMade() const;
  // The most requests that came within any span shorter than `window`.
  int mostInAnyWindow(std::chrono::milliseconds window) const;

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedRequest> requests_;
};

}  // namespace tj::test
