// Transport failures in words: a short plain description first, then libcurl's own
// detail (which names the host, port or certificate problem).
#include <cerrno>
#include <cstring>

#include "http/transfer.h"

namespace tj::http {
namespace {

// The order of the tests matters: the header-limit test and the proxy test run before the switch,
// because both override wording the code alone would get. Once the headers are done,
// CURLE_OUT_OF_MEMORY passes the first test and reads "out of memory".
std::string category(CURLcode code, long osError, bool proxied, bool headersDone,
                     std::string_view detail) {
  // libcurl keeps a reply's header block within fixed limits: a single line over its limit
  // ends the transfer with its out-of-memory code, too many lines with a receive error.
  if (!headersDone &&
      (code == CURLE_OUT_OF_MEMORY ||
       (code == CURLE_RECV_ERROR && detail.starts_with("Too large response headers")))) {
    return "reply header too large";
  }
  // A proxy's refusal can arrive under a general code, so the text decides: CURLE_RECV_ERROR with
  // "CONNECT tunnel failed, response 407" becomes "proxy failure", not "connection dropped". An
  // unresolved host and a timeout are exempt and keep their own wording from the switch.
  if (detail.starts_with("CONNECT tunnel failed") || detail.find("proxy") != std::string::npos) {
    if (code != CURLE_COULDNT_RESOLVE_HOST && code != CURLE_OPERATION_TIMEDOUT) {
      return "proxy failure";
    }
  }
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host name not resolved";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "proxy failure: proxy name not resolved";
    case CURLE_PROXY:
      return "proxy failure";
    // The system's error number refines the phrase, and any other value, 0 included, gives "could
    // not connect". With a proxy in use, ECONNREFUSED reads "proxy failure: connection refused".
    case CURLE_COULDNT_CONNECT: {
      std::string what = osError == ECONNREFUSED                             ? "connection refused"
                         : osError == EHOSTUNREACH || osError == ENETUNREACH ? "host unreachable"
                         : osError == ETIMEDOUT ? "connection timed out"
                                                : "could not connect";
      return proxied ? "proxy failure: " + what : what;
    }
    case CURLE_OPERATION_TIMEDOUT:
      return "connection timed out";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // Broken chunk framing shares its code with lost connections, so the text is searched before
      // the error number is considered.
      if (detail.find("chunked") != std::string_view::npos) return "broken chunked coding";
      return osError == ECONNRESET ? "connection reset" : "connection dropped";
    case CURLE_GOT_NOTHING:
      return "connection closed without a reply";
    case CURLE_PARTIAL_FILE:
      return "reply body cut short";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "malformed reply";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
      return "TLS failure";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "unsupported protocol scheme";
    case CURLE_URL_MALFORMAT:
      return "malformed URL";
    case CURLE_OUT_OF_MEMORY:
      return "out of memory";
    default:
      return "transfer failed";
  }
}

}  // namespace

// The transfer's own flags are tested first and return without libcurl's detail. Only when none is
// set does libcurl's result choose the phrase, with the detail in brackets. Where several flags
// are set, the earliest test here wins.
std::string Transfer::failureText() const {
  if (idleTimedOut) {
    return "no data from the share for " + std::to_string(idleLimit.count()) + " s";
  }
  if (conflictingLengths) return "malformed reply (two different Content-Length values)";
  if (resendStopped) {
    return "connection closed without a reply (a connection kept from an earlier request)";
  }
  if (tlsTimedOut) {
    auto ms = tlsLimit.count();
    // Whole seconds are printed as seconds and anything else stays in milliseconds, so no fraction
    // is lost: 10000 gives "10 s", 1500 gives "1500 ms".
    return "TLS failure: handshake timed out after " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
  }
  if (uploadError) return "request body could not be read: " + (*uploadError)->text();
  // Stays 0 when there is no easy handle, which matches none of the error numbers category() tests
  // and so leads to its general phrases.
  long osError = 0;
  if (easy != nullptr) curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
  // An empty error buffer falls back to libcurl's fixed text for the code. category() searches
  // this same string, so its text tests apply to either source.
  std::string detail =
      errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl_easy_strerror(result);
  std::string what = category(result, osError, proxied, headersDone, detail);
  return what + " (" + detail + ")";
}

}  // namespace tj::http
