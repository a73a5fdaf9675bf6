/*
 * Serves TLS and plain HTTP on one loopback port and passes the bytes on to the share's plain
 * port. An accepting thread gives each connection a worker, and relay() there peeks at the first
 * byte to choose between the two. It then copies both ways through End, which hides whether a side
 * is encrypted. Shutdown runs in a fixed order: stopping_ is set, the acceptor joined, then the
 * workers, and the shared TLS context is freed last.
 */
#include "tls_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "loopback_socket.h"

namespace tj::test {
namespace {

// The first byte of a TLS record that carries a handshake.
constexpr unsigned char kTlsHandshake = 0x16;

// One side of a relayed connection: a plain socket, or a TLS session over it.
struct End {
  int fd;
  SSL* tls = nullptr;

  ssize_t read(char* buffer, size_t size) {
    if (tls == nullptr) return ::recv(fd, buffer, size, 0);
    int n = SSL_read(tls, buffer, static_cast<int>(size));
    // A clean TLS close and an error both become -1, whereas recv() gives 0 at the end; relay()
    // stops on either.
    return n > 0 ? n : -1;
  }
  bool write(const char* data, size_t size) {
    if (tls == nullptr) return sendAll(fd, std::string_view(data, size));
    return SSL_write(tls, data, static_cast<int>(size)) == static_cast<int>(size);
  }
  // Bytes already decrypted inside the session no longer make the socket readable, so poll() would
  // not report them.
  bool hasBuffered() const { return tls != nullptr && SSL_pending(tls) > 0; }
};

}  // namespace

TlsFront::TlsFront(int sharePort, const TlsFiles& tls) : sharePort_(sharePort) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr ||
      SSL_CTX_use_certificate_chain_file(context, tls.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, tls.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    // Freed by hand, because the destructor does not run for an object whose constructor throws.
    SSL_CTX_free(context);
    throw std::runtime_error("the TLS front cannot load its certificate");
  }
  // Lets a blocking SSL_read() carry on after records that hold no application data, instead of
  // returning early with a request to retry.
  SSL_CTX_set_mode(context, SSL_MODE_AUTO_RETRY);
  context_ = context;

  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopbackAddress(0);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    SSL_CTX_free(context);
    throw std::runtime_error("the TLS front cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TlsFront::~TlsFront() {
  stopping_ = true;
  acceptor_.join();
  ::close(listenFd_);
  {
    std::lock_guard lock(mutex_);
    // Holding the mutex while joining cannot deadlock, as relay() does not take it.
    for (std::thread& worker : workers_) worker.join();
  }
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string TlsFront::httpsUrl() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::string TlsFront::httpUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void TlsFront::acceptLoop() {
  while (!stopping_) {
    pollfd waiting{listenFd_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int client = ::accept(listenFd_, nullptr, nullptr);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, client] { relay(client); });
  }
}

void TlsFront::relay(int client) {
  // Wait for the client's first byte to tell TLS from plain HTTP.
  pollfd first{client, POLLIN, 0};
  // Zero means that the 50 ms passed without news; data, a hang-up or an error ends the wait.
  while (!stopping_ && ::poll(&first, 1, 50) == 0) {
  }
  unsigned char opening = 0;
  // Peeking leaves the byte in the socket, where the handshake or the plain relay reads it again.
  // A client that closed without sending anything is dropped here.
  if (stopping_ || ::recv(client, &opening, 1, MSG_PEEK) != 1) {
    ::close(client);
    return;
  }
  End outer{client};
  if (opening == kTlsHandshake) {
    outer.tls = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(outer.tls, client);
    if (SSL_accept(outer.tls) != 1) {
      SSL_free(outer.tls);
      ::close(client);
      return;
    }
    // Counted after the handshake has succeeded, so failed attempts do not show.
    ++tlsConnections_;
  }
  End inner{::socket(AF_INET, SOCK_STREAM, 0)};
  sockaddr_in share = loopbackAddress(sharePort_);
  if (::connect(inner.fd, reinterpret_cast<sockaddr*>(&share), sizeof share) == 0) {
    char buffer[65536];
    pollfd ends[2] = {{outer.fd, POLLIN, 0}, {inner.fd, POLLIN, 0}};
    while (!stopping_) {
      // With decrypted bytes at hand the poll is skipped, since it could wait for data that has
      // already arrived.
      bool outerReady = outer.hasBuffered();
      if (!outerReady) {
        if (::poll(ends, 2, 50) <= 0) continue;
        outerReady = ends[0].revents != 0;
      }
      if (outerReady) {
        ssize_t n = outer.read(buffer, sizeof buffer);
        if (n <= 0 || !inner.write(buffer, static_cast<size_t>(n))) break;
      }
      if (ends[1].revents != 0) {
        ssize_t n = inner.read(buffer, sizeof buffer);
        if (n <= 0 || !outer.write(buffer, static_cast<size_t>(n))) break;
        // A round that skips the poll would otherwise see the old event and block reading from a
        // share that has nothing to send.
        ends[1].revents = 0;
      }
    }
  }
  if (outer.tls != nullptr) {
    // Sends the TLS closing alert before the socket closes, so the client can tell an orderly end
    // from a broken connection.
    SSL_shutdown(outer.tls);
    SSL_free(outer.tls);
  }
  ::close(inner.fd);
  ::close(client);
}

}  // namespace tj::test
