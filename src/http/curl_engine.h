// The one libcurl multi handle of a client: it owns the connection cache and drives every
// transfer. Only this code calls curl_multi_*, never from inside a callback.
//
// Several threads may use one engine, each with transfers of its own. libcurl allows one
// thread at a time in the multi handle: a thread that waits for its transfer drives the engine
// for every transfer (moving each as far as it can go, then waiting for the sockets), or, when
// another thread drives it, sleeps until its own transfer moved or it is its turn to drive. The
// callbacks run inside a step, under the engine's lock, and every field of a Transfer they write
// is read by its owner under that lock too; after each step, only the owners whose transfers
// moved are woken. With one thread the lock is never contended and every step is that thread's.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tj::http {

struct Transfer;

class CurlEngine {
 public:
  using Lock = std::unique_lock<std::mutex>;
  using Clock = std::chrono::steady_clock;

  CurlEngine();
  ~CurlEngine();
  CurlEngine(const CurlEngine&) = delete;
  CurlEngine& operator=(const CurlEngine&) = delete;

  // The lock under which a transfer's owner reads what the callbacks write.
  Lock hold() { return Lock(lock_); }

  // An easy handle, recycled when one is spare. A recycled handle keeps the options of its
  // last transfer: `fresh` tells whether the client's fixed options are still to be set, and
  // the client sets every other option each request may use on every request.
  // The spare handles and buffer have a lock of their own: taking one need not wait while a
  // thread drives the engine.
  CURL* takeEasy(bool& fresh);
  // `asGood`: the handle's last transfer left nothing behind in it but its options. Any
  // other handle is reset to the state of a new one before it is used again. The handle is
  // in no multi handle any more.
  void giveBack(CURL* easy, bool asGood);

  // An empty reply buffer, with the room the last one had.
  std::string takeBuffer();
  void giveBackBuffer(std::string buffer);

  // Each with the lock held. While another thread drives the engine, a transfer to start or
  // to go on is left to that thread's next step, and the thread is called out of its wait
  // for the sockets: the caller goes on to wait for its transfer without stopping the driver.
  // Otherwise they run at once. A transfer whose start fails in a later step finishes with
  // CURLE_FAILED_INIT.
  bool attach(Lock& held, Transfer& transfer);
  // Lets a transfer that paused on a full buffer go on (its callbacks may run at once).
  void resume(Lock& held, Transfer& transfer);
  // With the lock held; waits until no thread is inside libcurl. A transfer that finished was
  // detached by the step that saw it finish, and needs no detaching.
  void detach(Lock& held, Transfer& transfer);

  // Breaks off every transfer, now and from now on: for a client whose work is of no use any
  // more. Any thread may call it.
  void cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  // With the lock held: drives the engine (or waits while another thread does) until `ready`
  // holds, or the deadline has passed; `ready` looks at `transfer`, the caller's own. Each wait
  // for the sockets lasts at most `slice`, so that every transfer's time limits are looked at
  // at least that often.
  void runUntil(Lock& held, Transfer& transfer, const std::function<bool()>& ready,
                Clock::time_point deadline = Clock::time_point::max(),
                std::chrono::milliseconds slice = std::chrono::milliseconds(1000));

  // Called by a transfer's callbacks (inside a step, with the lock held): its owner is woken
  // once the step ends.
  void moved(Transfer& transfer);

 private:
  // Runs `call` once no thread is inside libcurl; the lock is held throughout.
  void exclusively(Lock& held, const std::function<void()>& call);
  // Starts and lets go on the transfers left for it, moves every transfer on as far as it can
  // go without waiting, and marks and detaches the transfers that finished (their
  // CURLINFO_PRIVATE is a Transfer); the owners of those that moved are woken afterwards
  // (takeMoved). With the lock held.
  void step();
  // Leaves `easy` to the next step; called out of the wait for the sockets.
  void leaveToDriver(std::vector<CURL*>& list, CURL* easy);
  // The owners to wake of the transfers that moved since the last call.
  std::vector<std::shared_ptr<std::condition_variable>> takeMoved();
  // The owner to wake so that it drives, when no thread drives or waits to call libcurl and a
  // thread waits for its transfer; else none.
  std::shared_ptr<std::condition_variable> nextDriver() const;
  // Wakes `owners` with the lock let go for the moment, so that they need not wait for it at
  // once; returns with the lock held again.
  void wakeUnlocked(Lock& held,
                    const std::vector<std::shared_ptr<std::condition_variable>>& owners);

  struct SpareHandle {
    CURL* easy;
    bool configured;  // still holds the client's fixed options
  };

  std::mutex lock_;
  std::condition_variable leftLibcurl_;  // the driving thread stopped, for callers waiting to call
  bool driving_ = false;                 // a thread steps or waits in the multi handle
  std::vector<Transfer*> waiting_;       // the transfers whose owners wait in runUntil
  std::vector<Transfer*> moved_;         // transfers that moved in the current step
  std::vector<CURL*> toAttach_;          // left by other threads to the next step
  std::vector<CURL*> toResume_;          // likewise
  std::atomic<bool> cancelled_{false};
  int waitingToCall_ = 0;  // threads that wait to call libcurl themselves

  CURLM* multi_;
  std::mutex spareLock_;  // for the spare handles and buffer
  std::vector<SpareHandle> spare_;
  // One reply buffer kept between requests: made anew for each reply, it grew from nothing
  // every time, and a heap trimmed back after each reply gave every reply fresh pages.
  std::string spareBuffer_;
};

}  // namespace tj::http
