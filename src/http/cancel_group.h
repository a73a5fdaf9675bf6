// The HTTP clients of one run, each owned by one thread, that are broken off together: a walk
// that ended has no use for the requests its other threads still run. Any thread may cancel.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace tj::http {

class CurlEngine;

class CancelGroup {
 public:
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  // Every transfer of the group fails from now on; an engine waiting for its sockets comes
  // out at once to find that out.
  void cancel();

  // An engine, while it exists: cancel() may wake it from another thread.
  void join(CurlEngine* engine);
  void leave(CurlEngine* engine);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex lock_;  // guards engines_; taken when an engine is made or ends, and by cancel()
  std::vector<CurlEngine*> engines_;
};

}  // namespace tj::http
