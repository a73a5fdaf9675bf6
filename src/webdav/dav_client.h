// The WebDAV client of one run: the root URL, the credential negotiator, the HTTP client.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/client.h"
#include "http/reply.h"
#include "http/request.h"

namespace tj::webdav {

class AuthNegotiator;

// The fixed words of the operations' errors.
inline constexpr const char* kListWord = "ReadDir";
inline constexpr const char* kReadWord = "ReadFile";
inline constexpr const char* kFolderWord = "MkDir";

struct DavEntry {
  std::string path;  // listed folder path with "/" at both ends + name (+ "/" for a folder)
  std::string name;
  std::string contentType;
  std::int64_t size = 0;
  std::time_t modified = 0;
  std::string etag;
  bool isFolder = false;
};

// How the client reaches the share, beside the root URL and the credentials.
struct DavSettings {
  std::string caFile;  // extra CA bundle to trust for https shares; "" for none
};

// A request body that can be set back to its start (the listing's request text).
using RewindableBody = http::BodySource;

class DavClient {
 public:
  using Adjuster = std::function<void(http::Request&)>;
  // Receives a file's content piece by piece as it arrives.
  using ContentSink = std::function<void(std::span<const char>)>;

  // Presents the account name and password as the share's challenges ask.
  DavClient(std::string rootUrl, std::string user, std::string password, DavSettings settings = {});
  // With a negotiator of the caller's making and HTTP settings of its own choice.
  DavClient(std::string rootUrl, std::unique_ptr<AuthNegotiator> negotiator,
            http::ClientSettings settings = {});
  ~DavClient();

  const std::string& rootUrl() const { return root_; }

  Status connectServer();
  Result<std::vector<DavEntry>> listFolder(std::string_view path);
  // Streams the file's content into `sink`. On failure part-way the sink has seen
  // part of the content; the caller drops what it made of it.
  Status readFile(std::string_view path, const ContentSink& sink);
  // The whole content in memory.
  Result<std::string> readFile(std::string_view path);
  Status moveFile(std::string_view from, std::string_view to, bool overwrite);
  Status makeFolders(std::string_view path);

  Result<http::Reply> sendRequest(std::string_view method, std::string_view path,
                                  std::shared_ptr<RewindableBody> body, const Adjuster& adjuster);

  http::HttpClient& httpClient() { return *http_; }
  AuthNegotiator& negotiator() { return *negotiator_; }

 private:
  std::string root_;
  std::unique_ptr<AuthNegotiator> negotiator_;
  std::unique_ptr<http::HttpClient> http_;
  std::vector<std::pair<std::string, std::vector<std::string>>> extraHeaders_;
};

}  // namespace tj::webdav
