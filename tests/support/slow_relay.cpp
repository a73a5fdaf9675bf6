/*
 * Passes bytes between clients and a target port on loopback, with a sleep before each piece that
 * goes to the target. One thread accepts and starts a worker per connection; polls of 50 ms let
 * these threads notice stopping_. The destructor sets it and joins the acceptor before the
 * workers, so none is added while they are being joined.
 */
#include "slow_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "loopback_socket.h"

namespace tj::test {

SlowRelay::SlowRelay(int targetPort, std::chrono::milliseconds delay)
    : targetPort_(targetPort), delay_(delay) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system pick a free one, which getsockname() reads back below.
  sockaddr_in address = loopbackAddress(0);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the relay cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // Started last, when the socket that the thread polls is already listening.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

SlowRelay::~SlowRelay() {
  stopping_ = true;
  acceptor_.join();
  ::close(listenFd_);
  std::lock_guard lock(mutex_);
  for (std::thread& worker : workers_) worker.join();
}

void SlowRelay::acceptLoop() {
  while (!stopping_) {
    pollfd waiting{listenFd_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int client = ::accept(listenFd_, nullptr, nullptr);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, client] { relay(client); });
  }
}

void SlowRelay::relay(int client) {
  int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in target = loopbackAddress(targetPort_);
  if (::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    ::close(server);
    ::close(client);
    return;
  }
  char buffer[65536];
  pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  while (!stopping_) {
    if (::poll(ends, 2, 50) <= 0) continue;
    if (ends[0].revents != 0) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      // The end or failure of either side ends both directions.
      if (n <= 0) break;
      // The delay counts per piece received: a request arriving in three pieces with a delay of
      // 100 ms takes at least 300 ms. Answers wait meanwhile, as the same thread carries them.
      std::this_thread::sleep_for(delay_);
      if (!sendAll(server, std::string_view(buffer, static_cast<size_t>(n)))) break;
    }
    if (ends[1].revents != 0) {
      ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      if (!sendAll(client, std::string_view(buffer, static_cast<size_t>(n)))) break;
    }
  }
  ::close(server);
  ::close(client);
}

}  // namespace tj::test
