// A loopback TCP relay that holds every piece the client sends for a while before
// passing it on, so that a run against a real server lasts as long as a test needs.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tj::test {

class SlowRelay {
 public:
  SlowRelay(int targetPort, std::chrono::milliseconds delay);
  ~SlowRelay();  // stops accepting, ends every connection, joins every thread
  SlowRelay(const SlowRelay&) = delete;
  SlowRelay& operator=(const SlowRelay&) = delete;

  int port() const { return port_; }

 private:
  void acceptLoop();
  void relay(int client);

  int targetPort_;
  std::chrono::milliseconds delay_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace tj::test
