// Moving a file, and creating the folders a move needs.
#include "base/text_prefix.h"
#include "http/http_error.h"
#include "http/retry_rules.h"
#include "webdav/dav_client.h"
#include "webdav/dav_error.h"
#include "webdav/listing_request.h"
#include "webdav/request_bodies.h"
#include "webdav/request_sender.h"
#include "webdav/share_paths.h"
#include "webdav/url_builder.h"

namespace tj::webdav {
namespace {

// The share may keep answering 409; after this many new attempts the move gives up.
constexpr int kMaxMoveRetries = 3;
// A share may keep losing the answers of a move it never makes; after this many looks that
// find the file where it was, the move gives up.
constexpr int kMostLooks = 8;
// How much of a multistatus reply to a move is handed over.
constexpr size_t kShownReplyLimit = 64 * 1024;
constexpr std::string_view kCutMark = "...[cut]";

// The start of the reply body, at most `limit` bytes cut at a character boundary,
// and whether more followed. A body that breaks off gives what arrived.
std::pair<std::string, bool> replyText(http::Reply& reply, size_t limit) {
  std::string text;
  bool cut = false;
  (void)readPieces(reply, [&](std::span<const char> piece) {
    const size_t room = limit - text.size();
    cut = piece.size() > room;
    text.append(piece.data(), cut ? room : piece.size());
    return !cut;
  });
  // Not inside a character: the report is shown as text.
  if (cut) text.erase(completeUtf8Length(text));
  return {std::move(text), cut};
}

// A move's answer that was lost on the way: a transport failure after the request went out,
// or a gateway's 502 or 504. The move may have been made.
struct LostAnswer {
  std::string what;  // the status, or the failure's description
  // On a kept connection that proved dead: most likely the share had closed it before the
  // move arrived. Looked into at once, and said nowhere, like the resend of any other request
  // on a new connection.
  bool onAKeptConnection = false;
};

std::optional<LostAnswer> lostAnswer(const Result<http::Reply>& reply) {
  if (!reply) {
    const http::HttpError* failure = http::asHttpError(reply.error());
    if (failure == nullptr || !failure->answerLost()) return std::nullopt;
    return LostAnswer{failure->description(), failure->onAKeptConnection()};
  }
  if (http::answerLostOnTheWay(reply->status())) return LostAnswer{std::to_string(reply->status())};
  return std::nullopt;
}

enum class Found { There, Gone, Unknown };

// Whether the share has something at `path` (PROPFIND, Depth: 0).
Found look(RequestSender& requests, std::string_view path) {
  Result<http::Reply> reply = requests.sendRequest(
      "PROPFIND", path, std::make_shared<TextBody>(std::string(kListingRequestText)),
      [](http::Request& request) {
        request.headers.set("Depth", "0");
        request.headers.set("Content-Type", "application/xml;charset=UTF-8");
      });
  if (!reply) return Found::Unknown;
  const int status = reply->status();
  reply->close();
  if (status == 207) return Found::There;
  if (status == 404) return Found::Gone;
  return Found::Unknown;
}

}  // namespace

MoveOutcome DavClient::moveFile(std::string_view from, std::string_view to, bool overwrite) {
  const std::string source(from);
  const std::string destination = buildUrl(requests_->rootUrl(), to);
  bool freshConnection = false;
  auto addMoveHeaders = [&](http::Request& request) {
    request.headers.set("Destination", destination);
    request.headers.set("Overwrite", overwrite ? "T" : "F");
    request.onlyOnce = true;
    request.freshConnection = freshConnection;
  };
  // One budget for every wait of this move, the waits before looking whether it was made
  // included.
  http::RetryBudget budget;

  int looks = 0;
  for (int retries = 0;;) {
    Result<http::Reply> reply =
        requests_->sendRequest("MOVE", from, nullptr, addMoveHeaders, &budget);
    // A move whose answer was lost is sent again only where the look finds the file still
    // under its old name: never made twice, and none that was made taken as failed.
    if (std::optional<LostAnswer> lost = lostAnswer(reply)) {
      if (reply) reply->close();
      if (lost->onAKeptConnection ||
          requests_->http().waitBeforeLooking("MOVE " + source, lost->what, budget)) {
        const Found old = look(*requests_, from);
        if (old == Found::There && looks++ < kMostLooks) {
          // Not on a connection kept from before: that one may be dead again.
          freshConnection = true;
          continue;
        }
        if (old == Found::Gone && look(*requests_, to) == Found::There) {
          // Lost on a kept connection, and yet made: the share had the move. Said, so that a
          // share that loses answers shows; a move the share never had goes again unsaid, as any
          // request sent again on a new connection.
          if (lost->onAKeptConnection) {
            requests_->http().sayLookedAtOnce("MOVE " + source, lost->what);
          }
          return {};
        }
      }
      if (!reply) return {.status = fail(reply.error())};
      return {.status = fail(davError(DavWord::Move, source, reply->status()))};
    }
    if (!reply) return {.status = fail(reply.error())};
    const int status = reply->status();
    if (status == 201 || status == 204) return {};
    if (status == 207) {
      auto [text, cut] = replyText(*reply, kShownReplyLimit);
      if (cut) text += kCutMark;
      return {.status = fail(davError(DavWord::Move, source, 207)), .multistatus = std::move(text)};
    }
    // Closed before the next request, so that its connection can serve it.
    reply->close();
    if (status != 409 || retries == kMaxMoveRetries) {
      return {.status = fail(davError(DavWord::Move, source, status))};
    }
    ++retries;

    const std::string parent = parentFolder(to);
    if (parent != "." && parent != "/") {
      if (Status made = makeFolders(parent); !made) return {.status = made};
    }
  }
}

namespace {

// The MKCOL status, with 405 (the folder exists) counted as 201.
Result<int> makeOneFolder(RequestSender& requests, const std::string& folder) {
  Result<http::Reply> reply = requests.sendRequest("MKCOL", folder, nullptr, nullptr);
  if (!reply) return fail(reply.error());
  return reply->status() == 405 ? 201 : reply->status();
}

}  // namespace

Status DavClient::makeFolders(std::string_view path) {
  const std::string folder = folderPath(path);
  Result<int> status = makeOneFolder(*requests_, folder);
  if (!status) return fail(status.error());
  if (*status == 201) return {};
  if (*status != 409) return fail(davError(DavWord::MkDir, folder, *status));

  // A parent is missing: create every level from the top down.
  std::string level = "/";
  size_t start = 0;
  while (start < folder.size()) {
    size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    std::string_view component = std::string_view(folder).substr(start, slash - start);
    start = slash + 1;
    if (component.empty()) continue;
    level += component;
    level += '/';
    Result<int> made = makeOneFolder(*requests_, level);
    if (!made) return fail(made.error());
    if (*made != 201) return fail(davError(DavWord::MkDir, level, *made));
  }
  return {};
}

}  // namespace tj::webdav
