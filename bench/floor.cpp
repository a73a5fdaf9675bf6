// tj_floor: sends the requests of a replay file through one libcurl easy handle, reused so
// that they share one connection, and counts the two markers in the bodies of the requests
// marked for it. It sends the bytes tj sends (the listing body chunked, no "Expect:") and
// does nothing else: the least a walk costs through libcurl.
//
//   tj_floor HOST PORT REQUEST_FILE
//
// REQUEST_FILE is described in replay_file.h. Prints one line, as tj_replay does:
//   requests N success S filtered F statuses 200:x 207:y ...
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "replay_counter.h"
#include "replay_file.h"

namespace {

using namespace tj::bench;

struct Transfer {
  bool counted = false;
  StreamPhraseCount* success = nullptr;
  StreamPhraseCount* filtered = nullptr;
  std::string_view upload{};  // what is left of the request body
};

size_t onBody(char* data, size_t size, size_t count, void* p) {
  auto* t = static_cast<Transfer*>(p);
  if (t->counted) {
    t->success->feed(data, size * count);
    t->filtered->feed(data, size * count);
  }
  return size * count;
}

size_t onUpload(char* out, size_t size, size_t count, void* p) {
  auto* t = static_cast<Transfer*>(p);
  size_t n = std::min(size * count, t->upload.size());
  std::memcpy(out, t->upload.data(), n);
  t->upload.remove_prefix(n);
  return n;
}

bool named(const std::string& name, std::string_view wanted) {
  return name.size() == wanted.size() &&
         std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// Puts one request onto the handle. libcurl writes Host, User-Agent, Accept-Encoding and
// Transfer-Encoding itself, in that order, before the listed headers: tj's order too.
curl_slist* setUp(CURL* easy, const std::string& base, const ParsedRequest& request,
                  Transfer& transfer) {
  std::string url = base + request.target;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);  // back to a plain GET without body
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                   request.method == "GET" ? nullptr : request.method.c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, nullptr);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl_slist* list = nullptr;
  bool accept = false;
  for (const auto& [name, value] : request.headers) {
    if (named(name, "Host") || named(name, "Transfer-Encoding")) continue;
    if (named(name, "User-Agent")) {
      curl_easy_setopt(easy, CURLOPT_USERAGENT, value.c_str());
    } else if (named(name, "Accept-Encoding")) {
      curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, value.c_str());
    } else {
      accept = accept || named(name, "Accept");
      // "Name;" is libcurl's way to send a header with an empty value.
      list = curl_slist_append(list, (value.empty() ? name + ";" : name + ": " + value).c_str());
    }
  }
  if (!accept) list = curl_slist_append(list, "Accept:");
  if (request.chunked || !request.body.empty()) {
    transfer.upload = request.body;
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(
        easy, CURLOPT_INFILESIZE_LARGE,
        request.chunked ? curl_off_t{-1} : static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tj_floor HOST PORT REQUEST_FILE\n");
    return argc == 2 && std::string_view(argv[1]) == "--help" ? 0 : 2;
  }
  std::vector<ReplayRecord> records = readReplayFile(argv[3], "tj_floor");
  const std::string base = std::string("http://") + argv[1] + ":" + argv[2];
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  StreamPhraseCount success(kSuccessMarker);
  StreamPhraseCount filtered(kFilteredMarker);
  Transfer transfer{.success = &success, .filtered = &filtered};
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, onUpload);
  curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
  std::map<long, int> statuses;
  for (const ReplayRecord& record : records) {
    ParsedRequest request;
    try {
      request = parseRequest(record.bytes);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tj_floor: %s\n", error.what());
      return 1;
    }
    transfer.counted = record.counted;
    success.reset();
    filtered.reset();
    curl_slist* list = setUp(easy, base, request, transfer);
    CURLcode code = curl_easy_perform(easy);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    if (code != CURLE_OK) {
      std::fprintf(stderr, "tj_floor: %s %s: %s\n", request.method.c_str(), request.target.c_str(),
                   curl_easy_strerror(code));
      return 1;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    ++statuses[status];
  }
  curl_easy_cleanup(easy);
  curl_global_cleanup();
  printReplaySummary(records.size(), success, filtered, statuses);
  return 0;
}
