/*
 * Picks a proxy for a request from environment variables and tidies the list of hosts that bypass
 * it. readProxyEnvironment fills a ProxyEnvironment, and proxyFor later chooses from that snapshot
 * by scheme, after isLoopbackHost has ruled out local targets. proxyFor does not consult noProxy,
 * so the caller has to apply that list itself.
 */
#include "http/proxy.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <iterator>
#include <optional>

#include "base/system_text.h"
#include "base/text.h"

namespace tj::http {
namespace {

// The first of the two variables that is set and not empty; "" when neither is.
std::string firstSet(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    std::optional<std::string> value = environmentVariable(name);
    if (value && !value->empty()) return std::move(*value);
  }
  return {};
}

// Drops a ":port" suffix, keeping IPv6 literals and CIDR masks intact.
std::string_view withoutPort(std::string_view entry) {
  // "[::1]:8080" gives "::1"; an entry with no closing bracket is kept whole.
  if (!entry.empty() && entry.front() == '[') {
    size_t close = entry.find(']');
    return close == std::string_view::npos ? entry : entry.substr(1, close - 1);
  }
  // Exactly one colon marks a port, so "host:80" becomes "host"; two or more mean a bare IPv6
  // literal such as "fe80::/10", which stays whole.
  size_t colon = entry.find(':');
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    return entry.substr(0, colon);
  }
  return entry;
}

}  // namespace

ProxyEnvironment readProxyEnvironment() {
  ProxyEnvironment env;
  env.http = firstSet("HTTP_PROXY", "http_proxy");
  env.https = firstSet("HTTPS_PROXY", "https_proxy");
  env.noProxy = normaliseNoProxy(firstSet("NO_PROXY", "no_proxy"));
  return env;
}

bool isLoopbackHost(std::string_view host) {
  std::string h = asciiLower(host);
  if (!h.empty() && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  while (!h.empty() && h.back() == '.') h.pop_back();
  // ".localhost" has 10 characters, so the size test demands something in front of the dot.
  if (h == "localhost" || (h.size() > 10 && h.ends_with(".localhost"))) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    static const in6_addr loopback = IN6ADDR_LOOPBACK_INIT;
    if (std::equal(std::begin(v6.s6_addr), std::end(v6.s6_addr), std::begin(loopback.s6_addr))) {
      return true;
    }
    // An IPv4-mapped loopback address.
    const unsigned char* b = v6.s6_addr;
    bool mapped = std::all_of(b, b + 10, [](unsigned char c) { return c == 0; }) && b[10] == 0xFF &&
                  b[11] == 0xFF;
    return mapped && b[12] == 127;
  }
  return false;
}

std::string proxyFor(const ProxyEnvironment& env, std::string_view scheme, std::string_view host) {
  if (isLoopbackHost(host)) return {};
  return asciiLower(scheme) == "https" ? env.https : env.http;
}

std::string normaliseNoProxy(std::string_view list) {
  std::string out;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view entry = trim(list.substr(0, comma));
    // Moves on before any `continue` below, so a blank entry cannot stall the loop.
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    // A lone "*" is kept, as stripping it would leave nothing.
    if (entry.size() > 1 && entry.front() == '*') entry.remove_prefix(1);
    entry = withoutPort(entry);
    if (entry.empty()) continue;
    if (!out.empty()) out += ',';
    out += entry;
  }
  return out;
}

}  // namespace tj::http
