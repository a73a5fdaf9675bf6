// Puts a request onto an easy handle: the client's fixed settings and the request's
// own method, headers, body and proxy.
#pragma once

#include <chrono>
#include <string>

#include "http/proxy.h"
#include "http/request.h"
#include "http/transfer.h"

namespace tj::http {

// The product token of "User-Agent", made by the build from the project's version.
extern const char* const kUserAgent;

struct TransferSettings {
  ProxyEnvironment proxies;
  // PEM text of the trusted CAs when an extra bundle was given; "" for the platform's defaults.
  std::string caBundle;
  // The limits as the client's settings give them (ClientSettings, where their defaults are).
  std::chrono::milliseconds connectTimeout{};
  std::chrono::milliseconds tlsHandshakeTimeout{};
  std::chrono::seconds idleTimeout{};  // 0: none
};

// gzip is asked for, and decoded as the reader reads, unless the request names a coding of
// its own in "Accept-Encoding"; an empty value names none, and gives way to gzip.
inline bool clientAsksGzip(const Headers& headers) {
  return headers.first("Accept-Encoding").empty();
}

// Configures t->easy for the request; `scheme` and `host` come from the parsed URL.
// `freshConnection`: on a new connection, not one kept from an earlier request.
// `resendsItself`: libcurl may send the request again by itself when a kept connection proved
// dead.
void setUpTransfer(Transfer& t, const Request& request, const TransferSettings& settings,
                   const std::string& scheme, const std::string& host, bool freshConnection,
                   bool resendsItself);

}  // namespace tj::http
