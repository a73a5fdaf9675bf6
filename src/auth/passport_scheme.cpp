#include "auth/passport_scheme.h"

#include <algorithm>
#include <cctype>
#include <ranges>

#include "base/text.h"
#include "http/url.h"

namespace tj::auth {
namespace {

constexpr std::string_view kTicketPrefix = "from-PP='";

std::string origin(const http::UrlParts& url) {
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  std::string out = url.scheme + "://" + host;
  if (!url.port.empty()) out += ":" + url.port;
  return out;
}

// The password goes to the sign-in server in the request header. Over plain HTTP
// that is acceptable only towards the share's own origin, which already gets the
// account over plain HTTP; any other server (another port of the share's host
// included) must be reached over TLS.
Status checkSignInTarget(const http::UrlParts& signIn, const http::Origin& shareOrigin) {
  if (signIn.scheme == "https" || http::originOf(signIn) == shareOrigin) return {};
  return fail(signInRefused("Passport1.4 sign-in server " + origin(signIn) +
                            " is not reached over https; the password is not sent to it"));
}

// The sign-in server's URL for the share's "Location": its scheme, host and port, and the
// path "/login2.srf".
std::string signInUrlAt(const http::UrlParts& location) {
  return origin(location) + "/login2.srf";
}

Result<std::string> signInUrlOf(std::string_view location) {
  auto url = http::parseUrl(location);
  if (!url) return fail(url.error());
  return signInUrlAt(*url);
}

// The text between the first blank of the challenge line and the next one.
std::string_view challengeOf(std::string_view line) {
  size_t start = line.find(' ');
  if (start == std::string_view::npos) return {};
  ++start;
  size_t end = line.find(' ', start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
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

PassportScheme::PassportScheme(AccountPtr account, http::Origin shareOrigin,
                               std::shared_ptr<CookieWarnings> warnings)
    : account_(std::move(account)),
      shareOrigin_(std::move(shareOrigin)),
      warnings_(std::move(warnings)) {}

Status PassportScheme::signIn(http::HttpClient& client, std::string_view partnerUrl,
                              std::string_view challenge, std::string_view signInLocation) {
  auto location = http::parseUrl(signInLocation);
  if (!location) return fail(location.error());
  if (auto allowed = checkSignInTarget(*location, shareOrigin_); !allowed) return allowed;

  std::string signInHeader = "Passport1.4 sign-in=" + http::escapeQueryComponent(account_->user) +
                             ",pwd=" + http::escapeQueryComponent(account_->password) +
                             ",OrgVerb=GET,OrgUrl=" + std::string(partnerUrl) + "," +
                             std::string(challengeOf(challenge));
  auto signInReply = getWithAuthorization(client, signInUrlAt(*location), std::move(signInHeader));
  if (!signInReply) return fail(signInReply.error());
  if (signInReply->status() != 200)
    return fail(authError(AuthFailure::Rejected, "/", signInReply->status()));

  auto ticket = passportTicket(signInReply->headers());
  if (!ticket) return fail(authError(AuthFailure::Rejected, "/", 401));

  auto partner = http::parseUrl(partnerUrl);
  if (!partner) return fail(partner.error());
  auto partnerReply =
      getWithAuthorization(client, std::string(partnerUrl), "Passport1.4 " + *ticket);
  if (!partnerReply) return fail(partnerReply.error());
  int status = partnerReply->status();
  if (status != 200 && status != 302) return fail(authError(AuthFailure::Rejected, "/", status));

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
  addCookies(request.headers, cookies_, *warnings_);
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
      return Verdict::failWith(authError(AuthFailure::Rejected, std::string(path), 401));
    default:
      return Verdict::accept();
  }
  if (reply.headers().first("Www-Authenticate").empty()) {
    // One repeat may follow the share's redirect. A second redirect in the same request
    // (one without a "Location" is never followed) is the answer: repeating it again
    // would go on for as long as the share keeps answering.
    if (followedRedirectThisRequest_) return Verdict::accept();
    followedRedirectThisRequest_ = true;
    inhibitRedirects_ = false;
    return Verdict::sendAgain();
  }
  if (signInsThisRequest_ >= kMaxSignInsPerRequest) {
    return Verdict::failWith(authError(AuthFailure::Rejected, std::string(path), 401));
  }
  ++signInsThisRequest_;
  auto partnerUrl = partnerUrlOf(reply.url());
  if (!partnerUrl) return Verdict::failWith(partnerUrl.error());
  const http::Headers& headers = reply.headers();
  auto signedIn =
      signIn(client, *partnerUrl, headers.first("Www-Authenticate"), headers.first("Location"));
  if (!signedIn) return Verdict::failWith(signedIn.error());
  return Verdict::sendAgain();
}

SchemePtr PassportScheme::cloneScheme() {
  auto copy = std::make_shared<PassportScheme>(account_, shareOrigin_, warnings_);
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

SchemeFactory makePassportFactory(AccountPtr account) {
  auto warnings = std::make_shared<CookieWarnings>();
  return [account = std::move(account), warnings](
             http::HttpClient& client, const http::Reply& reply, std::string_view challenge,
             std::string_view, SchemeChoice& choice) -> Result<SchemePtr> {
    auto partnerUrl = partnerUrlOf(reply.url());
    if (!partnerUrl) return fail(partnerUrl.error());
    const std::string location = reply.headers().first("Location");
    auto signInUrl = signInUrlOf(location);
    if (!signInUrl) return fail(signInUrl.error());
    // Every line of a reply names the same sign-in server: one failed sign-in answers them all.
    if (!choice.signIns.admit(*signInUrl)) {
      return fail("Passport1.4 sign-in not tried again in one choice of scheme");
    }
    auto scheme = std::make_shared<PassportScheme>(account, choice.shareOrigin, warnings);
    if (auto signedIn = scheme->signIn(client, *partnerUrl, challenge, location); !signedIn) {
      return fail(signedIn.error());
    }
    return SchemePtr(scheme);
  };
}

}  // namespace tj::auth
