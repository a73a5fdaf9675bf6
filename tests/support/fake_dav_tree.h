// An in-memory WebDAV share served through a FakeShare: a tree of folders and files below a
// root path prefix such as "/dav".
//
// Usage:
//   FakeDavTree tree;                       // declare before the share, so it outlives it
//   tree.addFile("云盘管理/日志/机电学院/a_2024_04.log", "文件上传成功！");
//   FakeShare share(tree.handler());
//   ... TJ_WEBDAV = share.baseUrl() + "/dav" ...
//   EXPECT_TRUE(tree.exists("云盘管理/日志/机电学院/a_2024_04.txt"));
//
// Paths given to the helpers are relative to the root prefix, "/"-separated, with or without
// a leading or trailing "/"; "" is the root folder. Request paths are percent-decoded before
// lookup. Names may hold any byte: hrefs carry them percent-escaped, and a name with a
// control byte that XML cannot carry is listed without a display name. Methods: OPTIONS,
// PROPFIND (Depth 0 or 1), GET/HEAD, MOVE, MKCOL; others get 405.
// Thread-safe.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_share.h"

namespace tj::test {

// "%41%20b" -> "A b"; a "%" without two hexadecimal digits stays as it is.
std::string decodePercent(std::string_view text);

class FakeDavTree {
 public:
  // Consulted before anything else; a reply it returns is sent as it is.
  using Override = std::function<std::optional<ScriptedReply>(const RecordedRequest&)>;

  explicit FakeDavTree(std::string rootPrefix = "/dav");

  // Both create missing parent folders. Files and folders are listed in insertion order.
  void addFolder(std::string_view path);
  void addFile(std::string_view path, std::string bytes);

  bool exists(std::string_view path) const;
  bool isFolder(std::string_view path) const;
  std::optional<std::string> content(std::string_view path) const;  // nullopt unless a file
  // Every entry except the root, sorted; folders end with "/".
  std::vector<std::string> listPaths() const;
  // Every file's path, sorted: listPaths() without the folders.
  std::vector<std::string> filePaths() const;
  // Every file's path, with its content.
  std::map<std::string, std::string> files() const;

  void setOverride(Override hook);
  // From now on a moved entry is listed after the entries its new folder holds already, as a
  // share that lists entries in the order they arrived; by default it keeps its place.
  void listInArrivalOrder();
  // From now on a request path names an entry whatever the case of its ASCII letters, as on a
  // share whose file system ignores case; each entry keeps the name it was made with.
  void ignoreCase();
  // From now on every request must carry Basic credentials for this account; otherwise 401
  // with `WWW-Authenticate: Basic realm="tj"`.
  void requireBasic(std::string user, std::string password);

  ScriptedReply handle(const RecordedRequest& request);
  FakeShare::Handler handler();  // calls handle() on this tree

 private:
  struct Entry {
    bool folder = false;
    std::string bytes;
    long sequence = 0;
    std::time_t modified = 0;
  };

  // Both expect the lock to be held.
  void insert(const std::string& key, bool folder, std::string bytes);
  std::vector<std::string> childrenOf(const std::string& key) const;

  std::optional<std::string> keyOfTarget(std::string_view target) const;
  // The key of the entry that `key` names when case is ignored: the existing one, or `key`
  // below the existing form of its folder.
  std::string existingCaseOf(const std::string& key) const;
  bool authorized(const RecordedRequest& request) const;
  ScriptedReply propfind(const RecordedRequest& request, const std::string& key);
  ScriptedReply get(const RecordedRequest& request, const std::string& key);
  ScriptedReply move(const RecordedRequest& request, const std::string& key);
  ScriptedReply mkcol(const std::string& key);
  std::string responseXml(const std::string& key, const Entry& entry) const;

  const std::string rootPrefix_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // key: path without leading/trailing "/"; root ""
  long nextSequence_ = 0;
  Override override_;
  std::optional<std::string> expectedAuthorization_;
  bool arrivalOrder_ = false;
  bool ignoreCase_ = false;
};

}  // namespace tj::test
