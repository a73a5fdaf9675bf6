// The one libcurl multi handle of a client: it owns the connection cache and drives
// every transfer. Only this code calls curl_multi_*, never from inside a callback.
// No lock: the tool has one thread, and each request goes out after the last one is answered.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

namespace tj::http {

class CurlEngine {
 public:
  CurlEngine();
  ~CurlEngine();
  CurlEngine(const CurlEngine&) = delete;
  CurlEngine& operator=(const CurlEngine&) = delete;

  // An easy handle, recycled when one is spare. A recycled handle keeps the options of its
  // last transfer: `fresh` tells whether the client's fixed options are still to be set, and
  // the client sets every other option each request may use on every request.
  CURL* takeEasy(bool& fresh);
  // `asGood`: the handle's last transfer left nothing behind in it but its options. Any
  // other handle is reset to the state of a new one before it is used again.
  void giveBack(CURL* easy, bool asGood);

  // An empty reply buffer, with the room the last one had.
  std::string takeBuffer();
  void giveBackBuffer(std::string buffer);

  bool attach(CURL* easy);
  void detach(CURL* easy);

  // Moves every transfer on as far as it can go without waiting, and marks the
  // transfers that finished (their CURLINFO_PRIVATE is a Transfer).
  void step();
  // Waits until a socket is ready or the time has passed.
  void wait(std::chrono::milliseconds most);

 private:
  struct SpareHandle {
    CURL* easy;
    bool configured;  // still holds the client's fixed options
  };

  CURLM* multi_;
  std::vector<SpareHandle> spare_;
  // One reply buffer kept between requests: made anew for each reply, it grew from nothing
  // every time, and a heap trimmed back after each reply gave every reply fresh pages.
  std::string spareBuffer_;
};

}  // namespace tj::http
