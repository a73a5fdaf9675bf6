// The proxy rule: proxies from the environment, upper-case names first; localhost and
// loopback addresses always go direct.
#pragma once

#include <string>

namespace tj::http {

struct ProxyEnvironment {
  std::string http;     // HTTP_PROXY, then http_proxy
  std::string https;    // HTTPS_PROXY, then https_proxy
  std::string noProxy;  // NO_PROXY, then no_proxy, reduced to the forms libcurl matches
};

// Reads the environment once.
ProxyEnvironment readProxyEnvironment();

// localhost (and names below it), 127.0.0.0/8 and ::1.
bool isLoopbackHost(std::string_view host);

// The proxy for a URL with this scheme and host; "" means direct.
std::string proxyFor(const ProxyEnvironment& env, std::string_view scheme, std::string_view host);

// Rewrites a no-proxy list into what libcurl's matcher understands: "*.example.com"
// becomes ".example.com" and a ":port" suffix is dropped.
std::string normaliseNoProxy(std::string_view list);

}  // namespace tj::http
