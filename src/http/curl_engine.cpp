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

CurlEngine::CurlEngine(std::shared_ptr<CancelGroup> cancels) : cancels_(std::move(cancels)) {
  initialiseOnce();
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 100L);
  cancels_->join(this);
}

CurlEngine::~CurlEngine() {
  cancels_->leave(this);
  for (const SpareHandle& spare : spare_) curl_easy_cleanup(spare.easy);
  curl_multi_cleanup(multi_);
}

CURL* CurlEngine::takeEasy(bool& fresh) {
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
  if (!asGood) curl_easy_reset(easy);
  if (spare_.size() < kSpareHandles) {
    spare_.push_back({easy, asGood});
    return;
  }
  curl_easy_cleanup(easy);
}

std::string CurlEngine::takeBuffer() {
  std::string buffer = std::move(spareBuffer_);
  spareBuffer_ = std::string();
  buffer.clear();
  return buffer;
}

void CurlEngine::giveBackBuffer(std::string buffer) {
  // A buffer that grew past what a paused transfer holds at most is let go.
  if (buffer.capacity() <= kKeptBufferRoom && buffer.capacity() > spareBuffer_.capacity()) {
    spareBuffer_ = std::move(buffer);
  }
}

bool CurlEngine::attach(Transfer& transfer) {
  transfer.attached = curl_multi_add_handle(multi_, transfer.easy) == CURLM_OK;
  if (transfer.attached) attached_.push_back(&transfer);
  return transfer.attached;
}

void CurlEngine::resume(Transfer& transfer) {
  transfer.markResumed();
  // May hand over held bytes at once, through the write callback.
  curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
}

void CurlEngine::detach(Transfer& transfer) {
  if (!transfer.attached) return;
  curl_multi_remove_handle(multi_, transfer.easy);
  std::erase(attached_, &transfer);
  transfer.attached = false;
}

void CurlEngine::step() {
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
    if (transfer != nullptr) {
      detach(*transfer);
      transfer->finish(result);
    } else {
      curl_multi_remove_handle(multi_, easy);
    }
  }
}

void CurlEngine::runUntil(const std::function<bool()>& ready, Clock::time_point deadline,
                          std::chrono::milliseconds slice) {
  while (!ready() && Clock::now() < deadline) {
    step();
    if (ready()) return;
    auto wait = slice;
    if (deadline != Clock::time_point::max()) {
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
    }
    if (wait.count() <= 0) continue;
    int events = 0;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), &events);
    // Bytes came or went on a socket, also those of a header line not yet complete, which no
    // callback shows: the transfers' idle time starts again. (A thread has one transfer
    // moving at a time, save while a sign-in runs beside the reply that asked for it.)
    if (events > 0) {
      for (Transfer* transfer : attached_) transfer->markActive();
    }
  }
}

}  // namespace tj::http
