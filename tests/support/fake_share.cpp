/*
 * Runs a small HTTP server over plain sockets. An acceptor thread starts one worker per
 * connection, and each worker loops: it reads a request, records it, and sends what the handler
 * returns. Recording comes before the handler runs, so a test that has received a reply will find
 * its request in the log. The handler, the log, the map of open sockets and the stop flag are
 * shared under mutex_, which is not held while the handler runs or bytes are sent. The destructor
 * sets the flag, shuts the sockets down to wake blocked threads, and then joins them.
 */
#include "fake_share.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "gzip_bytes.h"
#include "loopback_socket.h"

namespace tj::test {
namespace {

// Limits how much line() buffers while it looks for a line end. The check comes before each read,
// so the buffer can exceed it by one read. It applies per line, not to the header block as a
// whole.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower() is undefined for negative values, which a plain char can hold, hence the
           // casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Only the value is lowered, so the token must be passed in lower case. It may stand anywhere:
// "gzip, Chunked" contains "chunked".
bool containsToken(std::string_view value, std::string_view token) {
  std::string lower(value);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find(token) != std::string::npos;
}

// The result is a view into the caller's string and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Each piece is preceded by its size in hex. A body of 5000 bytes becomes "1000" with 4096 bytes,
// "388" with 904 bytes, then the zero chunk. An empty body gives the zero chunk alone.
std::string chunkedCoding(std::string_view body) {
  constexpr std::size_t kChunk = 4096;
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += kChunk) {
    auto piece = body.substr(at, kChunk);
    char size[32];
    auto [end, ec] = std::to_chars(size, size + sizeof size, piece.size(), 16);
    out.append(size, end).append("\r\n").append(piece).append("\r\n");
  }
  out += "0\r\n\r\n";
  return out;
}

// Reads from one connection, keeping what arrived beyond the current request.
class Reader {
 public:
  // The descriptor is borrowed: serveConnection() closes it.
  explicit Reader(int fd) : fd_(fd) {}

  // One line without its CRLF; nullopt when the peer closed first.
  std::optional<std::string> line() {
    for (;;) {
      // The search covers the whole buffer after every read, so a CRLF split between two reads is
      // still found.
      auto at = buffer_.find("\r\n");
      if (at != std::string::npos) {
        std::string result = buffer_.substr(0, at);
        // What follows the line stays buffered, be it body bytes or the next request.
        buffer_.erase(0, at + 2);
        return result;
      }
      if (buffer_.size() > kMaxHeaderBytes || !fill()) return std::nullopt;
    }
  }

  // Returns exactly count bytes or nothing; it never hands out a short body.
  std::optional<std::string> bytes(std::size_t count) {
    while (buffer_.size() < count) {
      if (!fill()) return std::nullopt;
    }
    std::string result = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return result;
  }

 private:
  bool fill() {
    char chunk[16384];
    for (;;) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      // Zero means that the peer closed or that the destructor shut the socket down. Callers treat
      // both, and errors, as the end of input.
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  int fd_;
  std::string buffer_;
};

// Joins the chunks into one plain body. Trailer fields are consumed so that the next request
// starts at the right byte, but they are not kept.
std::optional<std::string> readChunkedBody(Reader& reader) {
  std::string body;
  for (;;) {
    auto sizeLine = reader.line();
    if (!sizeLine) return std::nullopt;
    // Drops a chunk extension: "3;ext=1" leaves "3". Without a semicolon, find() gives npos and
    // the whole line is taken.
    std::string_view digits = trim(std::string_view(*sizeLine).substr(0, sizeLine->find(';')));
    std::size_t size = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    if (ec != std::errc() || digits.empty()) return std::nullopt;
    if (size == 0) break;
    // The CRLF after the data is read along with it and then left out: for size 3, five bytes are
    // read and three appended.
    auto data = reader.bytes(size + 2);
    if (!data) return std::nullopt;
    body.append(*data, 0, size);
  }
  for (;;) {  // trailers up to the blank line
    auto trailer = reader.line();
    if (!trailer) return std::nullopt;
    if (trailer->empty()) return body;
  }
}

// Reads one whole request; nullopt when the connection ended or the request was malformed.
std::optional<RecordedRequest> readRequest(int fd, Reader& reader) {
  std::optional<std::string> requestLine;
  do {  // tolerate blank lines between requests
    requestLine = reader.line();
    if (!requestLine) return std::nullopt;
  } while (requestLine->empty());

  RecordedRequest request;
  // Splitting at the first and last space keeps a target that itself contains spaces in one piece.
  // A line with fewer than two spaces is rejected.
  auto first = requestLine->find(' ');
  auto last = requestLine->rfind(' ');
  if (first == std::string::npos || last == first) return std::nullopt;
  request.method = requestLine->substr(0, first);
  request.target = requestLine->substr(first + 1, last - first - 1);
  request.version = requestLine->substr(last + 1);

  for (;;) {
    auto headerLine = reader.line();
    if (!headerLine) return std::nullopt;
    if (headerLine->empty()) break;
    // Only the first colon separates, so "Host: a:80" yields the value "a:80".
    auto colon = headerLine->find(':');
    if (colon == std::string::npos) return std::nullopt;
    request.headers.emplace_back(
        std::string(trim(std::string_view(*headerLine).substr(0, colon))),
        std::string(trim(std::string_view(*headerLine).substr(colon + 1))));
  }

  // Chunked coding takes precedence: with both headers present, Content-Length is ignored and
  // hasContentLength stays false.
  request.chunked = containsToken(request.header("Transfer-Encoding"), "chunked");
  request.hasContentLength = !request.chunked && request.hasHeader("Content-Length");
  std::size_t length = 0;
  if (request.hasContentLength) {
    std::string value = request.header("Content-Length");
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec != std::errc()) return std::nullopt;
  }
  // A Content-Length of 0 counts as no body, so such a request gets no 100 reply.
  bool hasBody = request.chunked || length > 0;
  if (hasBody && equalsIgnoreCase(request.header("Expect"), "100-continue")) {
    if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
  }
  if (request.chunked) {
    auto body = readChunkedBody(reader);
    if (!body) return std::nullopt;
    request.body = std::move(*body);
  } else if (length > 0) {
    auto body = reader.bytes(length);
    if (!body) return std::nullopt;
    request.body = std::move(*body);
  }
  return request;
}

bool hasHeader(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

std::string headerValue(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return value;
  }
  return {};
}

// Replies with these statuses end at the blank line, so answer() gives them neither a body nor a
// length of its own.
bool statusHasNoBody(int status) {
  return status < 200 || status == 204 || status == 304;
}

// Lingering for zero seconds makes close() send a reset and discard unsent data. Nothing happens
// until serveConnection() closes the descriptor.
void resetConnection(int fd) {
  linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
  return headerValue(headers, name);
}

std::vector<std::string> RecordedRequest::headerValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) values.push_back(value);
  }
  return values;
}

bool RecordedRequest::hasHeader(std::string_view name) const {
  // Qualified because the member's own name hides the free function here.
  return tj::test::hasHeader(headers, name);
}

std::string RecordedRequest::path() const {
  // Without a '?', find() gives npos and the whole target is returned.
  return target.substr(0, target.find('?'));
}

ScriptedReply ScriptedReply::withStatus(int status, std::string body) {
  ScriptedReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// The other fields keep their defaults, so a fault that still sends something sends an empty 200
// reply.
ScriptedReply ScriptedReply::withFault(Fault fault) {
  ScriptedReply reply;
  reply.fault = fault;
  return reply;
}

std::string reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 207:
      return "Multi-Status";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 412:
      return "Precondition Failed";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

// The socket is already listening when the constructor returns, so a client can connect at once.
FakeShare::FakeShare(Handler handler, std::string bindAddress)
    : bindAddress_(std::move(bindAddress)), handler_(std::move(handler)) {
  // Zero-filled, so the port passed to bind() is 0 and the system picks one. getsockname() later
  // overwrites this with the real address.
  sockaddr_storage address{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, bindAddress_.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, bindAddress_.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    length = sizeof *v6;
  } else {
    throw std::runtime_error("FakeShare: not an IP address: " + bindAddress_);
  }
  listenFd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("FakeShare: socket failed");
  int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Taken before close(), which could change errno.
    std::string reason = std::strerror(errno);
    ::close(listenFd_);
    throw std::runtime_error("FakeShare: cannot listen on " + bindAddress_ + ": " + reason);
  }
  port_ = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  // Started last: the thread needs the listening socket, and a throw above leaves no running
  // thread behind.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

FakeShare::~FakeShare() {
  {
    // acceptLoop() checks the flag and registers a socket under this same lock. A connection is
    // therefore either in openFds_ by now or closed by the acceptor itself.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    // Only shut down, not closed: the worker still uses the descriptor and closes it on its way
    // out.
    for (const auto& [fd, number] : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Wakes workers that are hanging or pausing between trickled pieces, which no socket shutdown
  // would reach.
  stopped_.notify_all();
  // Joined without the lock, since both kinds of thread take mutex_ before they end.
  acceptor_.join();
  for (auto& worker : workers_) worker.join();  // the acceptor adds no more
  ::close(listenFd_);
}

std::string FakeShare::host() const {
  // An IPv6 literal needs brackets to keep its colons apart from the port's.
  bool v6 = bindAddress_.find(':') != std::string::npos;
  return (v6 ? "[" + bindAddress_ + "]" : bindAddress_) + ":" + std::to_string(port_);
}

std::string FakeShare::baseUrl() const {
  return "http://" + host();
}

std::vector<RecordedRequest> FakeShare::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeShare::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

int FakeShare::connectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// Applies to requests whose handler has not been fetched yet; a call already running finishes with
// the old one.
void FakeShare::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeShare::acceptLoop() {
  for (;;) {
    // Blocks without the lock. The destructor's shutdown of the listening socket ends the wait.
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;  // EINTR, ECONNABORTED and the like
    int number = ++connections_;
    openFds_[fd] = number;
    // Finished workers stay in the list until the destructor joins them.
    workers_.emplace_back([this, fd, number] { serveConnection(fd, number); });
  }
}

void FakeShare::serveConnection(int fd, int number) {
  // Lives as long as the connection, so bytes read ahead are there for the next request.
  Reader reader(fd);
  for (;;) {
    auto request = readRequest(fd, reader);
    if (!request) break;
    request->connection = number;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(*request);
    }
    if (!answer(fd, *request)) break;
  }
  {
    std::lock_guard lock(mutex_);
    // Must come before close(). Once closed, the number can be reused for a new connection, and
    // this erase would remove that one's entry.
    openFds_.erase(fd);
  }
  ::close(fd);
}

void FakeShare::waitUntilStopped() {
  std::unique_lock lock(mutex_);
  // The predicate returns at once if the stop came first, and ignores spurious wakeups.
  stopped_.wait(lock, [this] { return stopping_; });
}

bool FakeShare::pause(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  // wait_for() returns the predicate's value, so true here means the full time passed without a
  // stop.
  return !stopped_.wait_for(lock, time, [this] { return stopping_; });
}

// Sends the handler's reply; false when the connection must end afterwards.
bool FakeShare::answer(int fd, const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the handler runs unlocked and may itself call requests() or setHandler().
    // Several workers can run it at once, so state it captures needs its own protection.
    handler = handler_;
  }
  ScriptedReply reply = handler ? handler(request) : ScriptedReply::withStatus(404);
  using Fault = ScriptedReply::Fault;

  if (reply.fault == Fault::Hang) {
    waitUntilStopped();
    return false;
  }
  if (reply.fault == Fault::ResetBeforeHeaders) {
    resetConnection(fd);
    return false;
  }
  // Returning false is enough: serveConnection() then closes the socket in the ordinary way.
  if (reply.fault == Fault::CloseBeforeHeaders) return false;

  // Hang and the two faults before the headers have already returned, so any fault left here ends
  // the connection. HTTP/1.0 closes unless the client asked for keep-alive.
  bool closeAfter =
      reply.fault != Fault::None || containsToken(request.header("Connection"), "close") ||
      containsToken(headerValue(reply.headers, "Connection"), "close") ||
      (request.version == "HTTP/1.0" && !containsToken(request.header("Connection"), "keep-alive"));

  std::string head;
  std::string payload;
  // The status, headers, gzip and chunked settings are ignored for raw bytes, but the faults and
  // trickling below still apply to them.
  if (reply.raw) {
    payload = *reply.raw;
  } else {
    // Compressed before the head is built, so Content-Length counts the compressed bytes.
    std::string body = reply.gzip ? gzipped(reply.body) : reply.body;
    head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
           (reply.reason.empty() ? reasonPhrase(reply.status) : reply.reason) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (reply.gzip) head += "Content-Encoding: gzip\r\n";
    bool noBody = statusHasNoBody(reply.status);
    if (reply.chunked && !noBody) {
      head += "Transfer-Encoding: chunked\r\n";
    } else if (!noBody && !hasHeader(reply.headers, "Content-Length")) {
      head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    head += "\r\n";
    // A HEAD reply still announces the body's length but sends none of it.
    if (!noBody && request.method != "HEAD") payload = reply.chunked ? chunkedCoding(body) : body;
  }

  if (reply.fault == Fault::TruncateBody || reply.fault == Fault::ResetMidBody) {
    // The head goes out whole. Of a 10-byte payload 5 bytes are sent; a chunked one is cut in its
    // coded form and so lacks its zero chunk.
    sendAll(fd, head + payload.substr(0, payload.size() / 2));
    if (reply.fault == Fault::ResetMidBody) {
      resetConnection(fd);
    } else {
      ::shutdown(fd, SHUT_WR);
    }
    return false;
  }
  if (reply.trickle.every.count() > 0) {
    if (!sendAll(fd, head)) return false;
    // At least 1, or the loop would never advance.
    const size_t piece = std::max<size_t>(reply.trickle.bytes, 1);
    for (size_t at = 0; at < payload.size(); at += piece) {
      // The pause precedes each piece, the first included: 10 bytes in pieces of 4 take three
      // pauses and go out as 4, 4 and 2.
      if (!pause(reply.trickle.every) || !sendAll(fd, payload.substr(at, piece))) return false;
    }
  } else if (!sendAll(fd, head + payload)) {
    return false;
  }
  if (closeAfter) ::shutdown(fd, SHUT_WR);
  return !closeAfter;
}

}  // namespace tj::test
