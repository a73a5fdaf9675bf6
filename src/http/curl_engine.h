// The libcurl multi handle of one client, and so of one thread: it owns the client's
// connection cache and drives its transfers. Only this code calls curl_multi_*, never from
// inside a callback. The thread that owns the client is the only one to touch the engine, its
// handles and its transfers, so nothing here takes a lock; other threads reach it only
// through its CancelGroup.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/cancel_group.h"

namespace tj::http {

struct Transfer;

class CurlEngine {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CurlEngine(std::shared_ptr<CancelGroup> cancels);
  ~CurlEngine();
  CurlEngine(const CurlEngine&) = delete;
  CurlEngine& operator=(const CurlEngine&) = delete;

  // An easy handle, recycled when one is spare. A recycled handle keeps the options of its
  // last transfer: `fresh` tells whether the client's fixed options are still to be set, and
  // the client sets every other option each request may use on every request.
  CURL* takeEasy(bool& fresh);
  // `asGood`: the handle's last transfer left nothing behind in it but its options. Any
  // other handle is reset to the state of a new one before it is used again. The handle is
  // in no multi handle any more.
  void giveBack(CURL* easy, bool asGood);

  // An empty reply buffer, with the room the last one had.
  std::string takeBuffer();
  void giveBackBuffer(std::string buffer);

  bool attach(Transfer& transfer);
  // Lets a transfer that paused on a full buffer go on (its callbacks may run at once).
  void resume(Transfer& transfer);
  // A transfer that finished was detached by the step that saw it finish.
  void detach(Transfer& transfer);

  bool cancelled() const { return cancels_->cancelled(); }
  // Calls the owner out of its wait for the sockets; any thread may call it.
  void wake() { curl_multi_wakeup(multi_); }

  // Drives the engine until `ready` holds, or the deadline has passed. Each wait for the
  // sockets lasts at most `slice`, so that every transfer's time limits are looked at at
  // least that often.
  void runUntil(const std::function<bool()>& ready,
                Clock::time_point deadline = Clock::time_point::max(),
                std::chrono::milliseconds slice = std::chrono::milliseconds(1000));

 private:
  // Moves every transfer on as far as it can go without waiting, and marks and detaches the
  // transfers that finished (their CURLINFO_PRIVATE is a Transfer).
  void step();

  struct SpareHandle {
    CURL* easy;
    bool configured;  // still holds the client's fixed options
  };

  std::shared_ptr<CancelGroup> cancels_;
  CURLM* multi_;
  std::vector<Transfer*> attached_;
  std::vector<SpareHandle> spare_;
  // One reply buffer kept between requests: made anew for each reply, it grew from nothing
  // every time, and a heap trimmed back after each reply gave every reply fresh pages.
  std::string spareBuffer_;
};

}  // namespace tj::http
