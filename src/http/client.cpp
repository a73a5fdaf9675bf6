// Placeholder until the libcurl client lands.
#include "http/client.h"

namespace tj::http {
struct HttpClient::Impl {};
HttpClient::HttpClient(ClientSettings) : impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;
Result<Reply> HttpClient::send(Request) { return fail("not implemented"); }
}  // namespace tj::http
