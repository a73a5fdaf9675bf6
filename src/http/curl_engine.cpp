#include "http/curl_engine.h"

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
  if (spare_.size() >= 8) {
    curl_easy_cleanup(easy);
    return;
  }
  // Not reset as a rule: putting back some twenty fixed options for every request cost more
  // than setting the request's own ones. But libcurl counts in the handle how often a request
  // was sent again after a reused connection proved dead, over every transfer the handle
  // carries, and gives up at the sixth: a handle whose transfer was sent again (or failed,
  // maybe on the way to sending again) is reset, which counts from zero like a new handle.
  if (!asGood) curl_easy_reset(easy);
  spare_.push_back({easy, asGood});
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

bool CurlEngine::attach(CURL* easy) {
  return curl_multi_add_handle(multi_, easy) == CURLM_OK;
}

void CurlEngine::detach(CURL* easy) {
  curl_multi_remove_handle(multi_, easy);
}

void CurlEngine::step() {
  int running = 0;
  curl_multi_perform(multi_, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* transfer = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &transfer);
    if (transfer != nullptr) transfer->finish(msg->data.result);
  }
}

void CurlEngine::wait(std::chrono::milliseconds most) {
  curl_multi_poll(multi_, nullptr, 0, static_cast<int>(most.count()), nullptr);
}

}  // namespace tj::http
