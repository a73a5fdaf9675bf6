/*
 * Turns recorded requests into log entries and answers questions about them. A caller makes an
 * entry with loggedRequest(), fills in what became of it and hands it to add(). Every query takes
 * the same mutex and returns its own copy or count, so a test can ask while other threads still
 * add. repeatedAfterDone() depends on the order of the add() calls, while mostInAnyWindow() goes
 * by the entries' times.
 */
#include "share_log.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "fake_dav_tree.h"

namespace tj::test {
namespace {

// The path of a Destination value, a full URL or an absolute path.
std::string_view pathOfUrl(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
    auto slash = url.find('/', scheme + 3);
    url = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
  }
  return url.substr(0, url.find_first_of("?#"));
}

// The requests that a walk sends once each, and how they are told apart.
bool sentOnceEach(const LoggedRequest& request) {
  // A PROPFIND of another depth is left out, so sending it again is not reported as a repeat.
  return request.method == "MOVE" || request.method == "GET" ||
         (request.method == "PROPFIND" && request.depth == "1");
}

}  // namespace

LoggedRequest loggedRequest(const RecordedRequest& request,
                            std::chrono::steady_clock::time_point at) {
  // Held in a local because pathOfUrl() returns a view into it.
  const std::string destination = request.header("Destination");
  return {.at = at,
          .method = request.method,
          .path = decodePercent(request.path()),
          .depth = request.header("Depth"),
          .destination = destination.empty() ? "" : decodePercent(pathOfUrl(destination))};
}

void PrintTo(const LoggedRequest& request, std::ostream* out) {
  *out << request.method << " " << request.path;
  if (!request.destination.empty()) *out << " -> " << request.destination;
  *out << ": " << (request.status == 0 ? std::string("no answer") : std::to_string(request.status));
  if (request.done) *out << ", done";
  if (request.refused) *out << ", refused";
  if (request.whileBlocked) *out << ", while blocked";
}

void ShareLog::add(LoggedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

std::vector<LoggedRequest> ShareLog::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int ShareLog::refusals() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::ranges::count_if(requests_, &LoggedRequest::refused));
}

std::vector<LoggedRequest> ShareLog::sentWhileBlocked() const {
  std::lock_guard lock(mutex_);
  std::vector<LoggedRequest> found;
  std::ranges::copy_if(requests_, std::back_inserter(found), &LoggedRequest::whileBlocked);
  return found;
}

std::vector<LoggedRequest> ShareLog::repeatedAfterDone() const {
  std::lock_guard lock(mutex_);
  std::set<std::tuple<std::string, std::string, std::string>> done;
  std::vector<LoggedRequest> repeated;
  for (const LoggedRequest& request : requests_) {
    if (!sentOnceEach(request)) continue;
    auto key = std::make_tuple(request.method, request.path, request.destination);
    // Looked up before the insert, so that a request is not its own repeat. Undone requests leave
    // no key: of a MOVE refused, then done, then sent once more, just the third is reported.
    if (done.contains(key)) repeated.push_back(request);
    if (request.done) done.insert(key);
  }
  return repeated;
}

std::map<std::string, int> ShareLog::movesMade() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, int> made;
  for (const LoggedRequest& request : requests_) {
    // Paths without a completed move are absent from the map rather than present with 0.
    if (request.method == "MOVE" && request.done) ++made[request.path];
  }
  return made;
}

int ShareLog::mostInAnyWindow(std::chrono::milliseconds window) const {
  std::vector<std::chrono::steady_clock::time_point> times;
  {
    std::lock_guard lock(mutex_);
    for (const LoggedRequest& request : requests_) times.push_back(request.at);
  }
  // Callers set the times and may add from several threads, so the log's order need not be the
  // order of time.
  std::ranges::sort(times);
  int most = 0;
  size_t first = 0;
  // Slides a window over the sorted times. With requests at 0, 1, 2 and 3 s and a window of 2 s,
  // the one at 2 s pushes out the one at 0 s, and the result is 2. The window must be longer than
  // zero, so that the inner loop stops at `last` at the latest.
  for (size_t last = 0; last < times.size(); ++last) {
    while (times[last] - times[first] >= window) ++first;
    most = std::max(most, static_cast<int>(last - first + 1));
  }
  return most;
}

}  // namespace tj::test
