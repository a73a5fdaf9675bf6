#include "webdav/passport_scheme.h"

#include <algorithm>
#include <cctype>
#include <ranges>

#include "base/text.h"
#include "http/url.h"
#include "webdav/dav_error.h"

namespace tj::webdav {
namespace {

constexpr std::string_view kTicketPrefix = "from-PP='";

std::string origin(const http::UrlParts& url) {
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  std::string out = url.scheme + "://" + host;
  if (!url.port.empty()) out += ":" + url.port;
  return out;
}

// The password goes to the sign-in server in the request header. Over plain HTTP
// that is acceptable only towards the share's own host, which already gets the
// account over plain HTTP; any other host must be reached over TLS.
Status checkSignInTarget(const http::UrlParts& signIn, std::string_view partnerUrl) {
  if (signIn.scheme == "https") return {};
  auto partner = http::parseUrl(partnerUrl);
  if (partner && partner->scheme == signIn.scheme &&
      equalsIgnoringCase(partner->host, signIn.host)) {
    return {};
  }
  return fail("Passport1.4 sign-in server " + origin(signIn) +
              " is not reached over https; the password is not sent to it");
}

// The text between the first blank of the challenge line and the next one.
std::string challengeOf(const http::Headers& headers) {
  std::string line = headers.first("Www-Authenticate");
  size_t start = line.find(' ');
  if (start == std::string::npos) return {};
  ++start;
  size_t end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Result<http::Reply> getWithAuthorization(http::HttpClient& client, std::string url,
                                         std::string authorization) {
  http::Request request;
  request.method = "GET";
  request.url = std::move(url);
  request.headers.set("Authorization", std::move(authorization));
  auto reply = client.send(std::move(request));
  if (!reply) return fail(reply.error());
  // Only the status and headers matter; the body is read so the connection can serve on.
  (void)reply->drain();
  return reply;
}

}  // namespace

std::optional<std::string> passportTicket(const http::Headers& headers) {
  const std::string info = headers.first("Authentication-Info");
  for (auto piece : std::views::split(info, ',')) {
    std::string_view text(piece.begin(), piece.end());
    if (text.starts_with(kTicketPrefix)) return std::string(text);
  }
  return std::nullopt;
}

PassportScheme::PassportScheme(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {}

Status PassportScheme::signIn(http::HttpClient& client, std::string_view partnerUrl,
                              const http::Headers& replyHeaders) {
  auto location = http::parseUrl(replyHeaders.first("Location"));
  if (!location) return fail(location.error());
  if (auto allowed = checkSignInTarget(*location, partnerUrl); !allowed) return allowed;

  std::string signInHeader = "Passport1.4 sign-in=" + http::escapeQueryComponent(user_) +
                             ",pwd=" + http::escapeQueryComponent(password_) +
                             ",OrgVerb=GET,OrgUrl=" + std::string(partnerUrl) + "," +
                             challengeOf(replyHeaders);
  auto signInReply =
      getWithAuthorization(client, origin(*location) + "/login2.srf", std::move(signInHeader));
  if (!signInReply) return fail(signInReply.error());
  if (signInReply->status() != 200) return fail(davError("Authorize", "/", signInReply->status()));

  auto ticket = passportTicket(signInReply->headers());
  if (!ticket) return fail(davError("Authorize", "/", 401));

  auto partner = http::parseUrl(partnerUrl);
  if (!partner) return fail(partner.error());
  auto partnerReply =
      getWithAuthorization(client, std::string(partnerUrl), "Passport1.4 " + *ticket);
  if (!partnerReply) return fail(partnerReply.error());
  int status = partnerReply->status();
  if (status != 200 && status != 302) return fail(davError("Authorize", "/", status));

  cookies_ = cookiesFromSetCookie(partnerReply->headers().values("Set-Cookie"));
  return {};
}

Status PassportScheme::signRequest(http::HttpClient&, http::Request& request, std::string_view) {
  if (inhibitRedirects_) {
    request.headers.set(http::kNoRedirectHeader, "1");
  } else {
    // Only this one send may follow the share's redirect.
    inhibitRedirects_ = true;
    request.headers.remove(http::kNoRedirectHeader);
  }
  addCookies(request.headers, cookies_);
  return {};
}

Verdict PassportScheme::checkReply(http::HttpClient& client, http::Reply& reply,
                                   std::string_view path) {
  switch (reply.status()) {
    case 301:
    case 302:
    case 307:
    case 308:
      break;
    case 401:
      return Verdict{.sendAgain = false, .error = davError("Authorize", std::string(path), 401)};
    default:
      return {};
  }
  if (reply.headers().first("Www-Authenticate").empty()) {
    // One repeat may follow the share's redirect. A second redirect in the same request
    // (one without a "Location" is never followed) is the answer: repeating it again
    // would go on for as long as the share keeps answering.
    if (followedRedirectThisRequest_) return {};
    followedRedirectThisRequest_ = true;
    inhibitRedirects_ = false;
    return Verdict{.sendAgain = true, .error = nullptr};
  }
  if (signInsThisRequest_ >= kMaxSignInsPerRequest) {
    return Verdict{.sendAgain = false, .error = davError("Authorize", std::string(path), 401)};
  }
  ++signInsThisRequest_;
  auto partnerUrl = partnerUrlOf(reply.url());
  if (!partnerUrl) return {.sendAgain = true, .error = partnerUrl.error()};
  auto signedIn = signIn(client, *partnerUrl, reply.headers());
  return {.sendAgain = true, .error = signedIn ? nullptr : signedIn.error()};
}

SchemePtr PassportScheme::cloneScheme() {
  auto copy = std::make_shared<PassportScheme>(user_, password_);
  copy->cookies_ = cookies_;
  return copy;
}

Result<std::string> partnerUrlOf(std::string_view requestUrl) {
  auto url = http::parseUrl(requestUrl);
  if (!url) return fail(url.error());
  std::string out = origin(*url) + url->path;
  if (url->hasQuery) out += "?" + url->query;
  return out;
}

SchemeFactory makePassportFactory(std::string user, std::string password) {
  return [user = std::move(user), password = std::move(password)](
             http::HttpClient& client, http::Reply& reply, std::string_view) -> Result<SchemePtr> {
    auto partnerUrl = partnerUrlOf(reply.url());
    if (!partnerUrl) return fail(partnerUrl.error());
    auto scheme = std::make_shared<PassportScheme>(user, password);
    if (auto signedIn = scheme->signIn(client, *partnerUrl, reply.headers()); !signedIn) {
      return fail(signedIn.error());
    }
    return SchemePtr(scheme);
  };
}

}  // namespace tj::webdav
