// The WebDAV client of one run: the operations the walk calls on the share, and what they
// give. How they reach the share (credentials, HTTP) stays inside the WebDAV layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tj::webdav {

class RequestSender;

// One entry of a folder listing: what the walk needs of it.
struct DavEntry {
  std::string name;
  bool isFolder = false;
};

// A folder's listing: its entries in the order of the reply, and what of the reply the
// listing could not use (an entry over the reader's bounds, a reply that broke off part-way),
// each as the text of a warning line, in the order met. The caller shows them.
struct Listing {
  std::vector<DavEntry> entries;
  std::vector<Error> losses;
};

// What a move came to. A share that answers a move with a multistatus report (207) fails
// the move and hands over the report, which is the caller's to show.
struct MoveOutcome {
  Status status;
  // The report's text for a 207 answer: its first 64 KiB, then "...[cut]" when it was longer.
  std::optional<std::string> multistatus{};
};

// At most `requests` requests in any `window` (a sliding window).
struct RequestLimit {
  int requests = 0;
  std::chrono::seconds window{0};
};

// How the client reaches the share, beside the root URL and the credentials.
struct DavSettings {
  std::string caFile;  // extra CA bundle to trust for https shares; "" for none
  // The longest a request may go without a byte sent or received; 0 waits forever. Unset:
  // the HTTP client's own limit.
  std::optional<std::chrono::seconds> idleTimeout;
  // How long one request may wait in all, over its waits for a share that refused it or lost
  // its answer, before the last answer stands; 0 never waits. Unset: no waiting.
  std::optional<std::chrono::seconds> retryFor{};
  // A limit every request keeps to, resends, sign-ins and redirects followed included; none
  // when unset.
  std::optional<RequestLimit> maxRequests{};
};

// The requests a client and its siblings sent so far (every one on the wire: resends, sign-ins
// and redirects followed included), and the waits they made for a share that refused.
struct RequestCounts {
  std::uint64_t requests = 0;
  std::uint64_t waits = 0;
};

// The status the share answered with, when that answer is what failed an operation (a move
// refused with 403, a read answered 404, at any depth of the error); nullopt for a failure
// of another kind, such as a connection that broke.
std::optional<int> answeredStatus(const Error& error);

class DavClient {
 public:
  // Receives a file's content piece by piece as it arrives.
  using ContentSink = std::function<void(std::span<const char>)>;

  // Presents the account name and password as the share's challenges ask.
  DavClient(std::string rootUrl, std::string user, std::string password, DavSettings settings = {});
  ~DavClient();
  DavClient(const DavClient&) = delete;
  DavClient& operator=(const DavClient&) = delete;

  // A client for another thread, made on this one before the other thread starts: the same
  // share, settings and credential state, its own HTTP engine and connection. Each client is
  // used by one thread at a time.
  std::unique_ptr<DavClient> sibling();

  // Test seam: the normalised root URL; the tool never asks.
  const std::string& rootUrl() const;

  // The run's first request, an OPTIONS (Depth: 0): its answer lets the share choose the
  // credential scheme the later requests use. Fails as any request fails (the credential
  // layer's failure among them); what the share answers otherwise does not matter.
  Status probeCredentials();
  // Prints nothing: what the listing loses comes back with it, for the caller to show.
  Result<Listing> listFolder(std::string_view path);
  // Streams the file's content into `sink`. On failure part-way the sink has seen
  // part of the content; the caller drops what it made of it.
  Status readFile(std::string_view path, const ContentSink& sink);
  MoveOutcome moveFile(std::string_view from, std::string_view to, bool overwrite);
  Status makeFolders(std::string_view path);

  // Breaks off every request in flight of this client and its siblings, on any thread, and
  // fails every later one: for work of a walk that has ended.
  void cancelRequests();

  RequestCounts requestCounts() const;

 private:
  explicit DavClient(std::unique_ptr<RequestSender> requests);

  std::unique_ptr<RequestSender> requests_;
};

}  // namespace tj::webdav
