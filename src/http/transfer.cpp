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

// A Content-Length value as a number, or the text itself when it is not one: "007" and "7"
// are the same length.
std::string lengthValue(std::string_view value) {
  value = trimmed(value);
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::string(value);
  }
  size_t zeros = std::min(value.find_first_not_of('0'), value.size() - 1);
  return std::string(value.substr(zeros));
}

// Whether every Content-Length field of the block, and every element of a comma-separated
// list in one, gives the same value. Duplicates that agree are common (a proxy that joined
// two copies) and harmless; lengths that differ leave the end of the body in doubt.
bool lengthsAgree(const Headers& headers) {
  std::string seen;
  bool first = true;
  for (const std::string& field : headers.values("Content-Length")) {
    for (std::string_view rest = field;;) {
      size_t comma = rest.find(',');
      std::string value = lengthValue(rest.substr(0, comma));
      if (first) {
        seen = std::move(value);
        first = false;
      } else if (value != seen) {
        return false;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return true;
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
    engine->detach(*this);
    engine->giveBack(easy, sends <= 1 && (!done || result == CURLE_OK));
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
    upload->close();
    upload.reset();
  }
}

void Transfer::markResumed() {
  paused = false;
  // The time the reader kept it paused is not the share's.
  ++activity;
}

void Transfer::finish(CURLcode code) {
  done = true;
  result = code;
  if (upload) {
    upload->close();
    upload.reset();
  }
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* p) {
  Transfer* t = self(p);
  size_t n = size * count;
  ++t->activity;
  std::string_view line(data, n);
  if (t->headersDone) return n;  // trailers of a chunked body
  if (line.starts_with("HTTP/")) {
    // A new header block: an interim 1xx reply is replaced by what follows it.
    t->status = statusOf(trimmed(line));
    t->headers = Headers();
    t->lengthFields = 0;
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
  std::string name(trimmed(content.substr(0, colon)));
  std::string value(trimmed(content.substr(colon + 1)));
  // Only a second field or a list can disagree; a lone length is libcurl's to judge. The
  // size is compared first: this runs for every header line of every reply.
  constexpr std::string_view kLength = "Content-Length";
  const bool checkLengths = name.size() == kLength.size() && sameHeaderName(name, kLength) &&
                            (++t->lengthFields > 1 || value.find(',') != std::string::npos);
  t->headers.add(std::move(name), std::move(value));
  if (checkLengths && !lengthsAgree(t->headers)) {
    // Failed at once: waiting for either length could hang, or read the next reply as body.
    t->conflictingLengths = true;
    return 0;
  }
  return n;
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* p) {
  Transfer* t = self(p);
  size_t n = size * count;
  ++t->activity;
  if (t->discarding) {
    t->discarded += n;
    return n;
  }
  // Nothing is taken when pausing: libcurl hands the same bytes again on resume. While the
  // reader looks at a piece shown in the buffer, the buffer must not move.
  if (t->buffered() >= kBodyHighWater || t->lent) {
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
  if (*n > 0) ++t->activity;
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

namespace {

// True when the TLS handshake has run past its limit.
bool tlsHandshakeTooLong(Transfer& t) {
  if (!t.tlsStarted) return false;
  curl_off_t handshakeDone = 0;
  curl_easy_getinfo(t.easy, CURLINFO_APPCONNECT_TIME_T, &handshakeDone);
  if (handshakeDone != 0) {
    t.tlsStarted = false;
    return false;
  }
  return std::chrono::steady_clock::now() - t.tlsStart > t.tlsLimit;
}

// True when nothing has moved for the idle limit. Until the request goes out, connecting
// has limits of its own; while the transfer is paused, the wait is the reader's. The quiet
// time counts from the first look that finds nothing new, at most a second after the last
// byte: the clock is read only while the transfer is quiet, not on every busy step.
bool idleTooLong(Transfer& t) {
  if (t.idleLimit.count() == 0 || t.sends == 0) return false;
  if (t.activity != t.activitySeen || t.paused) {
    t.activitySeen = t.activity;
    t.quiet = false;
    return false;
  }
  auto now = std::chrono::steady_clock::now();
  if (!t.quiet) {
    t.quiet = true;
    t.quietSince = now;
    return false;
  }
  return now - t.quietSince >= t.idleLimit;
}

}  // namespace

// libcurl calls this on every step of the engine that reaches the transfer, after reading
// what has arrived; whoever waits on the engine steps it at least once a second.
int onProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Transfer* t = self(p);
  if (t->engine->cancelled()) return 1;
  if (tlsHandshakeTooLong(*t)) {
    t->tlsTimedOut = true;
    return 1;
  }
  if (idleTooLong(*t)) {
    t->idleTimedOut = true;
    return 1;
  }
  return 0;
}

int onRequestReady(void* p, char*, char*, int, int) {
  // Called each time the request is about to go out, on a new or a reused connection.
  Transfer* t = self(p);
  ++t->sends;
  ++t->activity;
  if (t->sends > 1 && !t->resendsItself) {
    t->resendStopped = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

CURLcode onTlsContext(CURL*, void*, void* p) {
  // Called once the TCP connection is up and the TLS handshake is about to begin.
  Transfer* t = self(p);
  t->tlsStarted = true;
  t->tlsStart = std::chrono::steady_clock::now();
  return CURLE_OK;
}

}  // namespace tj::http
