// tj_replay: writes precomputed HTTP/1.1 requests one after another on one kept-alive TCP
// connection, reads each reply whole, and counts the two markers in the bodies of the
// requests marked for it. Its time is close to the server's own: the limit of a walk.
//
//   tj_replay HOST PORT REQUEST_FILE
//
// REQUEST_FILE is described in replay_file.h. Prints one line:
//   requests N success S filtered F statuses 200:x 207:y ...
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "replay_counter.h"
#include "replay_file.h"

namespace {

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "tj_replay: %s\n", text.c_str());
  std::exit(1);
}

int connectTo(const char* host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) die("not an IPv4 address");
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    die(std::string("connect: ") + std::strerror(errno));
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Reads replies from the connection; bytes past the current reply stay for the next one.
class ReplyReader {
 public:
  explicit ReplyReader(int fd) : fd_(fd), buffer_(256 * 1024) {}

  // Reads one whole reply; its body goes to `sink` piece by piece. Returns the status.
  template <typename Sink>
  int read(const Sink& sink) {
    std::size_t headEnd = 0;
    for (;;) {
      std::string_view held(buffer_.data() + begin_, end_ - begin_);
      std::size_t at = held.find("\r\n\r\n");
      if (at != std::string_view::npos) {
        headEnd = at + 4;
        break;
      }
      fill();
    }
    std::string head(buffer_.data() + begin_, headEnd);
    begin_ += headEnd;
    int status = std::atoi(head.c_str() + 9);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (status == 204 || status == 304 || status / 100 == 1) return status;
    if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
      for (;;) {
        std::size_t size = std::strtoul(line().c_str(), nullptr, 16);
        if (size == 0) {
          while (!line().empty()) {
          }
          return status;
        }
        body(size, sink);
        line();
      }
    }
    std::size_t length = 0;
    if (std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
    }
    body(length, sink);
    return status;
  }

 private:
  void fill() {
    if (begin_ == end_) begin_ = end_ = 0;
    if (end_ == buffer_.size()) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n <= 0) die("connection closed in a reply");
    end_ += static_cast<std::size_t>(n);
  }

  std::string line() {
    for (;;) {
      std::string_view held(buffer_.data() + begin_, end_ - begin_);
      if (std::size_t at = held.find("\r\n"); at != std::string_view::npos) {
        std::string text(held.substr(0, at));
        begin_ += at + 2;
        return text;
      }
      fill();
    }
  }

  template <typename Sink>
  void body(std::size_t length, const Sink& sink) {
    while (length > 0) {
      if (begin_ == end_) fill();
      std::size_t n = std::min(length, end_ - begin_);
      sink(buffer_.data() + begin_, n);
      begin_ += n;
      length -= n;
    }
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) die(std::string("write: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tj_replay HOST PORT REQUEST_FILE\n");
    return argc == 2 && std::string_view(argv[1]) == "--help" ? 0 : 2;
  }
  using namespace tj::bench;
  std::vector<ReplayRecord> records = readReplayFile(argv[3], "tj_replay");
  int fd = connectTo(argv[1], std::atoi(argv[2]));
  ReplyReader reader(fd);
  StreamPhraseCount success(kSuccessMarker);
  StreamPhraseCount filtered(kFilteredMarker);
  std::map<long, int> statuses;
  for (const ReplayRecord& record : records) {
    writeAll(fd, record.bytes);
    success.reset();
    filtered.reset();
    int status = reader.read([&](const char* data, std::size_t size) {
      if (!record.counted) return;
      success.feed(data, size);
      filtered.feed(data, size);
    });
    ++statuses[status];
  }
  ::close(fd);
  printReplaySummary(records.size(), success, filtered, statuses);
  return 0;
}
