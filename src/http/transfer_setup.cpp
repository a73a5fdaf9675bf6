#include "http/transfer_setup.h"

namespace tj::http {

const char* const kUserAgent = TJ_USER_AGENT;

namespace {

// What every transfer of the client has: set once on a new easy handle, kept by a recycled one.
void setFixedOptions(CURL* e, const TransferSettings& settings) {
  // The target goes out exactly as the caller escaped it, dot segments included.
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  // Only connecting is bounded by libcurl; a request that stalls is stopped by the client's
  // own idle limit (onProgress), which never cuts a slow transfer that still moves.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 90L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A listing or a log file of usual size arrives in one read from the socket, not several.
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!settings.caBundle.empty()) {
    curl_blob blob{const_cast<char*>(settings.caBundle.data()), settings.caBundle.size(),
                   CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
  }
#ifdef _WIN32
  curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBodyBytes);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, onTlsContext);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onRequestReady);
  // Only used when a request has a body (UPLOAD).
  curl_easy_setopt(e, CURLOPT_READFUNCTION, onUploadRead);
  // A dead reused connection makes libcurl resend the request, body included.
  curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, onUploadSeek);
  // libcurl only asks; the reply body decodes as its reader reads (TransferBody), since
  // libcurl would decode a whole network read at once, however far it expands.
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(e, CURLOPT_NOPROXY, settings.proxies.noProxy.c_str());
  // The share's headers (credentials among them) stay off a proxy's CONNECT.
  curl_easy_setopt(e, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
}

// The callbacks' user pointers: this transfer.
void setCallbackData(Transfer& t) {
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(e, CURLOPT_READDATA, &t);
  curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
}

// Sets the method options all over again, since a recycled handle keeps the last request's:
// HTTPGET puts the method back to a GET with neither body nor NOBODY.
void setMethodAndBody(Transfer& t, const Request& request) {
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  const char* customMethod = nullptr;
  curl_off_t bodyLength = -1;
  if (request.body) {
    // UPLOAD sends the body; CUSTOMREQUEST puts the real method word on the request line.
    t.upload = request.body;
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    customMethod = request.method.c_str();
    if (auto length = request.body->length()) bodyLength = static_cast<curl_off_t>(*length);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    customMethod = request.method.c_str();
  }
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, customMethod);
  curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, bodyLength);
}

void setHeaders(Transfer& t, const Request& request) {
  const Headers& headers = request.headers;
  const bool askGzip = clientAsksGzip(headers);
  curl_slist* list = nullptr;
  std::string line;
  for (const auto& field : headers.fields()) {
    if (askGzip && sameHeaderName(field.name, "Accept-Encoding")) continue;
    // "Name;" is libcurl's way to send a header with an empty value ("Name:" deletes one).
    line.assign(field.name);
    line += field.value.empty() ? ";" : ": ";
    line += field.value;
    list = curl_slist_append(list, line.c_str());
  }
  if (!headers.has("Accept")) list = curl_slist_append(list, "Accept:");
  if (request.body) list = curl_slist_append(list, "Expect:");
  t.headerList = list;
  curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(t.easy, CURLOPT_ACCEPT_ENCODING, askGzip ? "gzip" : nullptr);
}

void setProxy(Transfer& t, const TransferSettings& settings, const std::string& scheme,
              const std::string& host) {
  // Always set: an empty proxy means direct and keeps libcurl from its own
  // environment lookup, which follows a different rule.
  std::string proxy = proxyFor(settings.proxies, scheme, host);
  t.proxied = !proxy.empty();
  curl_easy_setopt(t.easy, CURLOPT_PROXY, proxy.c_str());
  if (t.proxied) t.proxyHeaderList = curl_slist_append(nullptr, "Proxy-Connection:");
  curl_easy_setopt(t.easy, CURLOPT_PROXYHEADER, t.proxyHeaderList);
  curl_easy_setopt(t.easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, t.proxied ? 1L : 0L);
}

}  // namespace

void setUpTransfer(Transfer& t, const Request& request, const TransferSettings& settings,
                   const std::string& scheme, const std::string& host, bool freshConnection,
                   bool resendsItself) {
  CURL* e = t.easy;
  t.resendsItself = resendsItself;
  if (t.freshHandle) {
    setFixedOptions(e, settings);
    t.freshHandle = false;
  }
  t.tlsLimit = settings.tlsHandshakeTimeout;
  t.idleLimit = settings.idleTimeout;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, freshConnection ? 1L : 0L);
  // HTTP/2 only through ALPN on TLS; plain HTTP stays HTTP/1.1 with no upgrade.
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                   scheme == "https" ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  setCallbackData(t);
  setMethodAndBody(t, request);
  setHeaders(t, request);
  setProxy(t, settings, scheme, host);
}

}  // namespace tj::http
