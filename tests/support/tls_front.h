// An https face for a fake share: a loopback port that takes both https and plain http and
// passes each connection's bytes on to the share behind it. A connection that opens with a
// TLS handshake is decrypted with the given certificate (HTTP/1.1 only: no ALPN); any other
// is passed on as it is. So "https://127.0.0.1:PORT" and "http://127.0.0.1:PORT" reach the
// same share, and a test sees what a client sends to either.
//
// Usage:
//   FakeShare share(handler);
//   TempDir certs;
//   TlsFront front(share.port(), makeSelfSignedCertificate(certs.path()));
//   ... point the client at front.httpsUrl(), trusting the certificate ...
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "real_server.h"

namespace tj::test {

class TlsFront {
 public:
  TlsFront(int sharePort, const TlsFiles& tls);
  ~TlsFront();  // stops accepting, ends every connection, joins every thread
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  int port() const { return port_; }
  std::string httpsUrl() const;  // "https://127.0.0.1:PORT"
  std::string httpUrl() const;   // "http://127.0.0.1:PORT"
  int tlsConnections() const { return tlsConnections_; }

 private:
  void acceptLoop();
  void relay(int client);

  int sharePort_;
  void* context_ = nullptr;  // SSL_CTX
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> tlsConnections_ = 0;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace tj::test
