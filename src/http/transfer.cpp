#include "http/transfer.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace tj::http {
namespace {

Transfer* self(void* p) {
  return static_cast<Transfer*>(p);
}

// Without the blanks around it and the line end after it.
std::string_view trimmed(std::string_view s) {
  return trimFront(trimBack(s, " \t\r\n"));
}

// "HTTP/1.1 200 OK" and "HTTP/2 200 " alike.
int statusOf(std::string_view line) {
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  int status = 0;
  for (size_t i = blank + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

}  // namespace

Transfer::Transfer(std::shared_ptr<CurlEngine> engine_, std::string method_, std::string url_)
    : engine(std::move(engine_)), method(std::move(method_)), url(std::move(url_)) {
  easy = engine->takeEasy(freshHandle);
  buffer = engine->takeBuffer();
}

Transfer::~Transfer() {
  release();
}

void Transfer::release() {
  if (easy != nullptr) {
    if (attached) engine->detach(easy);
    attached = false;
    engine->giveBack(easy);
    easy = nullptr;
    engine->giveBackBuffer(std::move(buffer));
    buffer = std::string();
    offset = 0;
  }
  curl_slist_free_all(headerList);
  headerList = nullptr;
  curl_slist_free_all(proxyHeaderList);
  proxyHeaderList = nullptr;
  if (upload) {
    (void)upload->close();
    upload.reset();
  }
}

void Transfer::finish(CURLcode code) {
  done = true;
  result = code;
  if (upload) {
    (void)upload->close();
    upload.reset();
  }
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* p) {
  Transfer* t = self(p);
  size_t n = size * count;
  std::string_view line(data, n);
  if (t->headersDone) return n;  // trailers of a chunked body
  if (line.starts_with("HTTP/")) {
    // A new header block: an interim 1xx reply is replaced by what follows it.
    t->status = statusOf(trimmed(line));
    t->headers = Headers();
    return n;
  }
  std::string_view content = trimmed(line);
  if (content.empty()) {
    if (t->status >= 200) t->headersDone = true;
    return n;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t->headers.empty()) {
    // An obsolete folded continuation line.
    auto fields = t->headers.fields();
    HeaderField last = fields.back();
    last.value += ' ';
    last.value += content;
    Headers rebuilt;
    for (size_t i = 0; i + 1 < fields.size(); ++i) rebuilt.add(fields[i].name, fields[i].value);
    rebuilt.add(last.name, last.value);
    t->headers = std::move(rebuilt);
    return n;
  }
  size_t colon = content.find(':');
  if (colon == std::string_view::npos) return n;
  t->headers.add(std::string(trimmed(content.substr(0, colon))),
                 std::string(trimmed(content.substr(colon + 1))));
  return n;
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* p) {
  Transfer* t = self(p);
  size_t n = size * count;
  if (t->discarding) {
    t->discarded += n;
    return n;
  }
  // Nothing is taken when pausing: libcurl hands the same bytes again on resume.
  if (t->buffered() >= kBodyHighWater) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t->offset == t->buffer.size()) {
    t->buffer.clear();
    t->offset = 0;
  } else if (t->offset >= kBodyHighWater) {
    t->buffer.erase(0, t->offset);
    t->offset = 0;
  }
  t->buffer.append(data, n);
  return n;
}

size_t onUploadRead(char* out, size_t size, size_t count, void* p) {
  Transfer* t = self(p);
  if (!t->upload) return 0;
  auto n = t->upload->read(std::span<char>(out, size * count));
  if (!n) {
    t->uploadError = n.error();
    return CURL_READFUNC_ABORT;
  }
  return *n;
}

int onUploadSeek(void* p, curl_off_t offset, int origin) {
  Transfer* t = self(p);
  // libcurl rewinds when it resends the request on a fresh connection.
  if (!t->upload || offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  if (auto ok = t->upload->rewind(); !ok) {
    t->uploadError = ok.error();
    return CURL_SEEKFUNC_FAIL;
  }
  return CURL_SEEKFUNC_OK;
}

int onProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Transfer* t = self(p);
  if (!t->tlsStarted) return 0;
  curl_off_t handshakeDone = 0;
  curl_easy_getinfo(t->easy, CURLINFO_APPCONNECT_TIME_T, &handshakeDone);
  if (handshakeDone != 0) {
    t->tlsStarted = false;
    return 0;
  }
  if (std::chrono::steady_clock::now() - t->tlsStart > t->tlsLimit) {
    t->tlsTimedOut = true;
    return 1;
  }
  return 0;
}

CURLcode onTlsContext(CURL*, void*, void* p) {
  // Called once the TCP connection is up and the TLS handshake is about to begin.
  Transfer* t = self(p);
  t->tlsStarted = true;
  t->tlsStart = std::chrono::steady_clock::now();
  return CURLE_OK;
}

}  // namespace tj::http
