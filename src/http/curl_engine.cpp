#include "http/curl_engine.h"

#include <algorithm>

#include "http/transfer.h"

namespace tj::http {
namespace {

// libcurl's global state is set up once per process, before any handle exists.
void initialiseOnce() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// The most room a kept reply buffer may have: twice the high-water mark at which a transfer
// pauses, so that a buffer grown by the last write before a pause is still kept.
constexpr size_t kKeptBufferRoom = 2 * kBodyHighWater;

// Recycled handles kept for later transfers.
constexpr size_t kSpareHandles = 8;

}  // namespace

CurlEngine::CurlEngine() {
  initialiseOnce();
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 100L);
}

CurlEngine::~CurlEngine() {
  for (const SpareHandle& spare : spare_) curl_easy_cleanup(spare.easy);
  curl_multi_cleanup(multi_);
}

CURL* CurlEngine::takeEasy(bool& fresh) {
  std::lock_guard guard(spareLock_);
  if (spare_.empty()) {
    fresh = true;
    return curl_easy_init();
  }
  SpareHandle spare = spare_.back();
  spare_.pop_back();
  fresh = !spare.configured;
  return spare.easy;
}

void CurlEngine::giveBack(CURL* easy, bool asGood) {
  if (easy == nullptr) return;
  // Not reset as a rule: putting back some twenty fixed options for every request cost more
  // than setting the request's own ones. But libcurl counts in the handle how often a request
  // was sent again after a reused connection proved dead, over every transfer the handle
  // carries, and gives up at the sixth: a handle whose transfer was sent again (or failed,
  // maybe on the way to sending again) is reset, which counts from zero like a new handle.
  // The handle is no transfer's any more, and no callback runs for it.
  if (!asGood) curl_easy_reset(easy);
  {
    std::lock_guard guard(spareLock_);
    if (spare_.size() < kSpareHandles) {
      spare_.push_back({easy, asGood});
      return;
    }
  }
  curl_easy_cleanup(easy);
}

std::string CurlEngine::takeBuffer() {
  std::lock_guard guard(spareLock_);
  std::string buffer = std::move(spareBuffer_);
  spareBuffer_ = std::string();
  buffer.clear();
  return buffer;
}

void CurlEngine::giveBackBuffer(std::string buffer) {
  std::lock_guard guard(spareLock_);
  // A buffer that grew past what a paused transfer holds at most is let go.
  if (buffer.capacity() <= kKeptBufferRoom && buffer.capacity() > spareBuffer_.capacity()) {
    spareBuffer_ = std::move(buffer);
  }
}

void CurlEngine::exclusively(Lock& held, const std::function<void()>& call) {
  ++waitingToCall_;
  while (driving_) {
    // A thread waiting for the sockets comes out at once.
    curl_multi_wakeup(multi_);
    leftLibcurl_.wait(held);
  }
  --waitingToCall_;
  call();
  // The thread that drove stepped aside for this call; one of the waiting goes on.
  auto owners = takeMoved();
  if (auto next = nextDriver()) owners.push_back(std::move(next));
  for (const auto& owner : owners) owner->notify_one();
}

void CurlEngine::moved(Transfer& transfer) {
  if (transfer.movedInStep) return;
  transfer.movedInStep = true;
  moved_.push_back(&transfer);
}

std::vector<std::shared_ptr<std::condition_variable>> CurlEngine::takeMoved() {
  std::vector<std::shared_ptr<std::condition_variable>> owners;
  owners.reserve(moved_.size());
  for (Transfer* transfer : moved_) {
    transfer->movedInStep = false;
    owners.push_back(transfer->wake);
  }
  moved_.clear();
  return owners;
}

std::shared_ptr<std::condition_variable> CurlEngine::nextDriver() const {
  if (driving_ || waitingToCall_ > 0 || waiting_.empty()) return nullptr;
  return waiting_.front()->wake;
}

void CurlEngine::wakeUnlocked(Lock& held,
                              const std::vector<std::shared_ptr<std::condition_variable>>& owners) {
  if (owners.empty()) return;
  held.unlock();
  for (const auto& owner : owners) owner->notify_one();
  held.lock();
}

void CurlEngine::leaveToDriver(std::vector<CURL*>& list, CURL* easy) {
  list.push_back(easy);
  curl_multi_wakeup(multi_);
}

bool CurlEngine::attach(Lock& held, Transfer& transfer) {
  transfer.attached = true;
  if (driving_) {
    leaveToDriver(toAttach_, transfer.easy);
    return true;
  }
  exclusively(
      held, [&] { transfer.attached = curl_multi_add_handle(multi_, transfer.easy) == CURLM_OK; });
  return transfer.attached;
}

void CurlEngine::resume(Lock& held, Transfer& transfer) {
  transfer.markResumed();
  if (driving_) {
    leaveToDriver(toResume_, transfer.easy);
    return;
  }
  // May hand over held bytes at once, through the write callback.
  exclusively(held, [&] { curl_easy_pause(transfer.easy, CURLPAUSE_CONT); });
}

void CurlEngine::detach(Lock& held, Transfer& transfer) {
  if (!transfer.attached) return;
  exclusively(held, [&] {
    std::erase(toResume_, transfer.easy);
    // One left to a step that has not come yet was never added.
    if (std::erase(toAttach_, transfer.easy) == 0) curl_multi_remove_handle(multi_, transfer.easy);
  });
  transfer.attached = false;
}

void CurlEngine::cancel() {
  cancelled_ = true;
  // A thread waiting for the sockets comes out at once, and its step breaks the transfers off.
  curl_multi_wakeup(multi_);
}

void CurlEngine::step() {
  for (CURL* easy : toAttach_) {
    if (curl_multi_add_handle(multi_, easy) == CURLM_OK) continue;
    Transfer* transfer = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
    transfer->attached = false;
    transfer->finish(CURLE_FAILED_INIT);
  }
  toAttach_.clear();
  // May hand over held bytes at once, through the write callback.
  for (CURL* easy : toResume_) curl_easy_pause(easy, CURLPAUSE_CONT);
  toResume_.clear();

  int running = 0;
  curl_multi_perform(multi_, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    // The message is gone once its handle is removed.
    CURL* easy = msg->easy_handle;
    const CURLcode result = msg->data.result;
    Transfer* transfer = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
    // Detached here, by the thread inside libcurl anyway, so that its owner need not wait
    // for that thread to step aside.
    curl_multi_remove_handle(multi_, easy);
    if (transfer != nullptr) {
      transfer->attached = false;
      transfer->finish(result);
    }
  }
}

void CurlEngine::runUntil(Lock& held, Transfer& transfer, const std::function<bool()>& ready,
                          Clock::time_point deadline, std::chrono::milliseconds slice) {
  waiting_.push_back(&transfer);
  while (!ready() && Clock::now() < deadline) {
    if (driving_ || waitingToCall_ > 0) {
      // Woken when the transfer moved, or when it is this thread's turn to drive.
      if (deadline == Clock::time_point::max()) {
        transfer.wake->wait(held);
      } else {
        transfer.wake->wait_until(held, deadline);
      }
      continue;
    }
    driving_ = true;
    step();
    // Drives until its own transfer is ready, or another thread must call libcurl.
    while (!ready() && waitingToCall_ == 0 && Clock::now() < deadline) {
      auto wait = slice;
      if (deadline != Clock::time_point::max()) {
        wait =
            std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
      }
      // The owners of what moved are woken once the lock is free, so that they need not
      // wait for it; their condition variables outlive the transfers if need be.
      auto owners = takeMoved();
      held.unlock();
      for (const auto& owner : owners) owner->notify_one();
      if (wait.count() > 0) {
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
      }
      held.lock();
      step();
    }
    driving_ = false;
    if (waitingToCall_ > 0) leftLibcurl_.notify_all();
  }
  std::erase(waiting_, &transfer);
  // The owners of what moved, and the thread whose turn it is to drive.
  auto owners = takeMoved();
  if (auto next = nextDriver()) owners.push_back(std::move(next));
  wakeUnlocked(held, owners);
}

}  // namespace tj::http
