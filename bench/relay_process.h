// tj_relay (delay_relay.cpp) as a child of the bench: started on a delay, asked for the
// figures of the connections that ended, stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tj::bench {

// One relayed connection's line (see delay_relay.cpp).
struct RelayedConnection {
  long upPieces = 0;
  long downPieces = 0;
  long roundTrips = 0;
  double lateMaxUs = 0;
  double lateMeanUs = 0;
  bool failed = false;
};

class RelayProcess {
 public:
  RelayProcess(const std::string& binary, int targetPort, std::chrono::microseconds delay);
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::chrono::microseconds delay() const { return delay_; }

  // The connections that ended since the last call; waits up to `most` until there are
  // `count` of them.
  std::vector<RelayedConnection> ended(std::size_t count, std::chrono::milliseconds most);

 private:
  bool readLine(std::string& line, std::chrono::milliseconds most);

  std::chrono::microseconds delay_;
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string pending_;
};

}  // namespace tj::bench
