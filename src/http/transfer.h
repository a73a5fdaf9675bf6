// One request on the wire: its easy handle, the callbacks' state and the reply as
// it arrives. The reply body is buffered up to a high-water mark, then the transfer
// pauses until the reader catches up.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "http/curl_engine.h"
#include "http/headers.h"
#include "http/request_body.h"

namespace tj::http {

inline constexpr size_t kBodyHighWater = 256 * 1024;

struct Transfer {
  Transfer(std::shared_ptr<CurlEngine> engine, std::string method, std::string url);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Detaches from the multi handle, frees the handle for reuse and closes the upload.
  void release();
  // A transfer paused by its full buffer is to go on; through CurlEngine::resume, which
  // tells libcurl.
  void markResumed();
  // Bytes moved on the transfer's socket: its idle time starts again.
  void markActive() { ++activity; }
  // Marks the transfer finished; its request body is no longer needed.
  void finish(CURLcode code);
  size_t buffered() const { return buffer.size() - offset; }
  // The failure of a finished transfer, in words.
  std::string failureText() const;

  std::shared_ptr<CurlEngine> engine;
  CURL* easy = nullptr;
  bool freshHandle = true;  // the client's fixed options are not on `easy` yet
  bool attached = false;
  // How often the request went out: more than once when libcurl sent it again on a new
  // connection because the reused one proved dead. libcurl does so by itself only when
  // `resendsItself`; otherwise it is stopped before the second send (`resendStopped`), and the
  // client decides whether the request may go again (a move, which may have been carried out;
  // a request limit, which every send must keep to).
  int sends = 0;
  bool resendsItself = true;
  bool resendStopped = false;
  std::string method;
  std::string url;
  bool proxied = false;
  curl_slist* headerList = nullptr;
  curl_slist* proxyHeaderList = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // The request body; its read error, if any, ends the transfer.
  BodyPtr upload;
  std::optional<Error> uploadError;

  // The reply.
  int status = 0;
  Headers headers;
  bool headersDone = false;
  std::string buffer;  // the engine's, given back on release
  size_t offset = 0;
  bool paused = false;
  // The reader holds a piece shown where it lies in `buffer`, until it reads on or closes.
  bool lent = false;
  bool done = false;
  CURLcode result = CURLE_OK;

  // While the body is being discarded on close: count, don't keep.
  bool discarding = false;
  size_t discarded = 0;

  // The idle limit: once the request goes out, the longest time without a byte sent or
  // received (headers or body), time paused for the reader aside. 0: none.
  std::chrono::seconds idleLimit{0};
  unsigned activity = 0;  // bumped by every callback that moves bytes, and by socket events
  unsigned activitySeen = 0;
  bool quiet = false;  // nothing moved since `quietSince`
  std::chrono::steady_clock::time_point quietSince;
  bool idleTimedOut = false;

  // The Content-Length fields of the current header block, and whether their lengths differ.
  int lengthFields = 0;
  bool conflictingLengths = false;

  // The TLS handshake limit, counted from the moment the TCP connection is up; set with the
  // idle limit for each request.
  std::chrono::milliseconds tlsLimit{0};
  bool tlsStarted = false;
  std::chrono::steady_clock::time_point tlsStart;
  bool tlsTimedOut = false;
};

// The callbacks handed to libcurl; each gets the Transfer as its user pointer.
size_t onHeaderLine(char* data, size_t size, size_t count, void* transfer);
size_t onBodyBytes(char* data, size_t size, size_t count, void* transfer);
size_t onUploadRead(char* out, size_t size, size_t count, void* transfer);
int onUploadSeek(void* transfer, curl_off_t offset, int origin);
int onProgress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
int onRequestReady(void* transfer, char*, char*, int, int);
CURLcode onTlsContext(CURL* easy, void* sslContext, void* transfer);

}  // namespace tj::http
