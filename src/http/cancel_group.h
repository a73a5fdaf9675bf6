// The HTTP clients of one run, each owned by one thread, that are broken off together: a walk
// that ended has no use for the requests its other threads still run. Any thread may cancel.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace tj::http {

class CancelGroup {
 public:
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  // Every transfer of the group fails from now on; an engine waiting for its sockets comes
  // out at once to find that out.
  void cancel() {
    cancelled_ = true;
    std::lock_guard guard(lock_);
    for (CURLM* multi : waiting_) curl_multi_wakeup(multi);
  }

  // An engine's multi handle, while it exists: cancel() may wake it from another thread.
  void join(CURLM* multi) {
    std::lock_guard guard(lock_);
    waiting_.push_back(multi);
  }
  void leave(CURLM* multi) {
    std::lock_guard guard(lock_);
    std::erase(waiting_, multi);
  }

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex lock_;  // guards waiting_; taken when an engine is made or ends, and by cancel()
  std::vector<CURLM*> waiting_;
};

}  // namespace tj::http
