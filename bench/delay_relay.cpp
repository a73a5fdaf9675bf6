// tj_relay: a TCP relay on loopback that holds every piece of data, in each direction, for a
// set time before passing it on: a share at some distance, for walks measured on one machine.
//
//   tj_relay TARGET_PORT DELAY_MICROSECONDS
//
// Listens on a free port of 127.0.0.1, prints "port N" on standard output, and forwards each
// connection it accepts to 127.0.0.1:TARGET_PORT. A piece is what one read from a socket
// returns: it is stamped when read and written out alone, whole, once the delay has passed
// since its stamp. Every piece of a direction waits the same time, so each direction's queue
// is in due order; a timer set to the earliest due piece wakes the relay. TCP_NODELAY is set
// on both sides so that the kernel sends each piece at once. A closed direction (FIN) is passed
// on after the same delay. The TCP handshake itself is not delayed.
//
// When a connection ends it prints one line:
//   connection ID up-pieces U down-pieces D up-bytes X down-bytes Y round-trips R
//   late-max-us L late-mean-us M
// (on one line). Round trips count the client's sends that follow something the server sent,
// the first send included: a client that waits for each reply before its next request makes
// one per request, and every extra one costs a client twice the delay. Late is how long after
// its due time a piece went out (this process not scheduled in time, or a full socket). Runs
// until it is killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 64 * 1024;
// A direction stops reading while this much waits in its queue.
constexpr std::size_t kQueueLimit = 8u << 20;
constexpr std::uint64_t kListenTag = ~std::uint64_t{0};
constexpr std::uint64_t kTimerTag = kListenTag - 1;

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "tj_relay: %s: %s\n", text.c_str(), std::strerror(errno));
  std::exit(1);
}

struct Piece {
  Clock::time_point due;
  std::string bytes;  // empty: the end of the direction (FIN)
  std::size_t sent = 0;
};

struct Direction {
  int from = -1;
  int to = -1;
  std::deque<Piece> queue{};
  std::size_t queuedBytes = 0;
  bool readClosed = false;   // the end was read from `from`
  bool writeClosed = false;  // the end was passed on to `to`
  bool blocked = false;      // `to` is full: waiting until it takes more
  long pieces = 0;
  long long bytes = 0;
};

struct Socket {
  int fd = -1;
  std::uint32_t interest = 0;  // 0: not in the epoll set
};

struct Connection {
  int id = 0;
  Socket client;
  Socket server;
  Direction up;                 // client to server
  Direction down;               // server to client
  bool serverSpokeLast = true;  // so that the client's first send counts
  long roundTrips = 0;
  double lateMaxUs = 0;
  double lateSumUs = 0;
  long sentPieces = 0;
  bool failed = false;
};

class Relay {
 public:
  Relay(int targetPort, std::chrono::microseconds delay) : targetPort_(targetPort), delay_(delay) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (epoll_ < 0 || timer_ < 0 || listen_ < 0) die("setting up");
    sockaddr_in address = loopback(0);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 64) != 0) {
      die("listening");
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    add(listen_, EPOLLIN, kListenTag);
    add(timer_, EPOLLIN, kTimerTag);
  }

  int port() const { return port_; }

  void run() {
    epoll_event events[64];
    for (;;) {
      int n = ::epoll_wait(epoll_, events, 64, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) die("epoll_wait");
      for (int i = 0; i < n; ++i) handle(events[i]);
      Clock::time_point now = Clock::now();
      for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& c = *it->second;
        flush(c, c.up, now);
        flush(c, c.down, now);
        if (c.failed || (c.up.writeClosed && c.down.writeClosed)) {
          finish(c);
          it = connections_.erase(it);
          continue;
        }
        updateInterest(c);
        ++it;
      }
      armTimer();
    }
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  void add(int fd, std::uint32_t events, std::uint64_t tag) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = tag;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) die("epoll_ctl");
  }

  static std::uint64_t tagOf(const Connection& c, bool clientSide) {
    return static_cast<std::uint64_t>(c.id) << 1 | (clientSide ? 1 : 0);
  }

  void handle(const epoll_event& event) {
    if (event.data.u64 == kListenTag) return acceptAll();
    if (event.data.u64 == kTimerTag) {
      std::uint64_t expirations;
      while (::read(timer_, &expirations, sizeof expirations) > 0) {
      }
      return;
    }
    auto it = connections_.find(static_cast<int>(event.data.u64 >> 1));
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    const bool clientSide = event.data.u64 & 1;
    // A hung-up socket takes no more: the next write finds out and ends the connection.
    if (event.events & (EPOLLOUT | EPOLLHUP | EPOLLERR))
      (clientSide ? c.down : c.up).blocked = false;
    if (event.events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
      Direction& d = clientSide ? c.up : c.down;
      if (!d.readClosed) readPiece(c, d, clientSide);
    }
  }

  void acceptAll() {
    for (;;) {
      int client = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) return;
      int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in target = loopback(targetPort_);
      if (server < 0 ||
          ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        std::fprintf(stderr, "tj_relay: cannot reach port %d: %s\n", targetPort_,
                     std::strerror(errno));
        ::close(client);
        if (server >= 0) ::close(server);
        continue;
      }
      ::fcntl(server, F_SETFL, O_NONBLOCK);
      int on = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      auto c = std::make_unique<Connection>();
      c->id = ++lastId_;
      c->client.fd = client;
      c->server.fd = server;
      c->up.from = c->down.to = client;
      c->up.to = c->down.from = server;
      updateInterest(*c);
      connections_[c->id] = std::move(c);
    }
  }

  void readPiece(Connection& c, Direction& d, bool clientSide) {
    Piece piece;
    piece.bytes.resize(kReadSize);
    ssize_t n = ::read(d.from, piece.bytes.data(), kReadSize);
    piece.due = Clock::now() + delay_;
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) c.failed = true;
      return;
    }
    piece.bytes.resize(static_cast<std::size_t>(n));
    if (n == 0) {
      d.readClosed = true;
    } else {
      ++d.pieces;
      d.bytes += n;
      d.queuedBytes += static_cast<std::size_t>(n);
      if (clientSide && c.serverSpokeLast) ++c.roundTrips;
      c.serverSpokeLast = !clientSide;
    }
    d.queue.push_back(std::move(piece));
  }

  void flush(Connection& c, Direction& d, Clock::time_point now) {
    while (!c.failed && !d.blocked && !d.queue.empty() && d.queue.front().due <= now) {
      Piece& piece = d.queue.front();
      if (piece.bytes.empty()) {
        ::shutdown(d.to, SHUT_WR);
        d.writeClosed = true;
        d.queue.pop_front();
        continue;
      }
      if (piece.sent == 0) {
        double late = std::chrono::duration<double, std::micro>(Clock::now() - piece.due).count();
        c.lateMaxUs = std::max(c.lateMaxUs, late);
        c.lateSumUs += late;
        ++c.sentPieces;
      }
      ssize_t n = ::send(d.to, piece.bytes.data() + piece.sent, piece.bytes.size() - piece.sent,
                         MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN) {
          d.blocked = true;
        } else if (errno != EINTR) {
          c.failed = true;
        }
        return;
      }
      piece.sent += static_cast<std::size_t>(n);
      if (piece.sent < piece.bytes.size()) {
        d.blocked = true;
        return;
      }
      d.queuedBytes -= piece.bytes.size();
      d.queue.pop_front();
    }
  }

  void setInterest(Connection& c, Socket& socket, std::uint32_t interest, bool clientSide) {
    if (interest == socket.interest) return;
    epoll_event event{};
    event.events = interest;
    event.data.u64 = tagOf(c, clientSide);
    // A socket with nothing to wait for leaves the set: a hung-up one would wake it forever.
    int op = interest == 0 ? EPOLL_CTL_DEL : socket.interest == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (::epoll_ctl(epoll_, op, socket.fd, &event) != 0) die("epoll_ctl");
    socket.interest = interest;
  }

  void updateInterest(Connection& c) {
    auto interest = [](const Direction& reading, const Direction& writing) {
      std::uint32_t events = 0;
      if (!reading.readClosed && reading.queuedBytes < kQueueLimit) events |= EPOLLIN;
      if (writing.blocked) events |= EPOLLOUT;
      return events;
    };
    setInterest(c, c.client, interest(c.up, c.down), true);
    setInterest(c, c.server, interest(c.down, c.up), false);
  }

  void armTimer() {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, c] : connections_) {
      for (const Direction* d : {&c->up, &c->down}) {
        if (!d->blocked && !d->queue.empty()) next = std::min(next, d->queue.front().due);
      }
    }
    itimerspec when{};
    if (next != Clock::time_point::max()) {
      auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch());
      when.it_value.tv_sec = static_cast<time_t>(since.count() / 1000000000);
      when.it_value.tv_nsec = static_cast<long>(since.count() % 1000000000);
      if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    }
    ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
  }

  void finish(Connection& c) {
    std::printf(
        "connection %d up-pieces %ld down-pieces %ld up-bytes %lld down-bytes %lld "
        "round-trips %ld late-max-us %.0f late-mean-us %.1f%s\n",
        c.id, c.up.pieces, c.down.pieces, c.up.bytes, c.down.bytes, c.roundTrips, c.lateMaxUs,
        c.sentPieces ? c.lateSumUs / static_cast<double>(c.sentPieces) : 0.0,
        c.failed ? " failed" : "");
    std::fflush(stdout);
    ::close(c.client.fd);
    ::close(c.server.fd);
  }

  int targetPort_;
  std::chrono::microseconds delay_;
  int epoll_ = -1;
  int timer_ = -1;
  int listen_ = -1;
  int port_ = 0;
  int lastId_ = 0;
  std::map<int, std::unique_ptr<Connection>> connections_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tj_relay TARGET_PORT DELAY_MICROSECONDS\n");
    return argc == 2 && std::string_view(argv[1]) == "--help" ? 0 : 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // The kernel may otherwise let the timer fire up to 50 µs late, a tenth of the shorter delay.
  ::prctl(PR_SET_TIMERSLACK, 1UL);
  // On a busy machine a woken relay can wait milliseconds for a core; a real-time priority
  // lets it pass each piece on when due. Without the right to it, it runs as it is.
  sched_param priority{};
  priority.sched_priority = 1;
  if (::sched_setscheduler(0, SCHED_FIFO, &priority) != 0) {
    std::fprintf(stderr, "tj_relay: no real-time priority (%s): pieces may go out late\n",
                 std::strerror(errno));
  }
  Relay relay(std::atoi(argv[1]), std::chrono::microseconds(std::atoll(argv[2])));
  std::printf("port %d\n", relay.port());
  std::fflush(stdout);
  relay.run();
}
