/*
 * Answers WebDAV requests from a map of normalized path to entry, so a client can list, read, move
 * and create things without a disk. A request enters through handle(), which tries the override
 * hook, then the credentials, then turns the target into a key and passes it to the method's own
 * function. Those functions work under the one lock that handle() takes, as do the helpers they
 * call. The public helpers for tests take the same lock themselves, so code that holds it must not
 * call them. An entry's sequence number decides its place in a listing and feeds its date and
 * ETag.
 */
#include "fake_dav_tree.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "base64.h"
#include "shown_text.h"

namespace tj::test {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Repeated, leading and trailing "/" go: "/a//b/" -> "a/b".
std::string normalizeKey(std::string_view path) {
  // "." and ".." get no special treatment: they stay in the key as ordinary names.
  std::string key;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) {
      if (!key.empty()) key += '/';
      key.append(path.substr(at, end - at));
    }
    at = end + 1;
  }
  return key;
}

// The root "" and a top-level name both give "", so code that looks for children has to leave the
// root itself out.
std::string parentOf(const std::string& key) {
  auto slash = key.rfind('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

std::string lastComponent(const std::string& key) {
  auto slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

// True only for something strictly inside the folder: "a/b" is below "a", while "a", "a/" and "ab"
// are not. An empty `folder` matches no key, as keys have no leading "/", so callers deal with the
// root first.
bool isBelow(const std::string& key, const std::string& folder) {
  return key.size() > folder.size() + 1 && key.compare(0, folder.size(), folder) == 0 &&
         key[folder.size()] == '/';
}

// Takes one path segment: a "/" in it would be escaped too. The loop variable is unsigned because
// std::isalnum is undefined for negative values and the shift must give 0 to 15; byte 0xE4 becomes
// "%E4".
std::string escapeSegment(std::string_view segment) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    if (std::isalnum(c) || std::string_view("-_.~!$&'()*+,;=:@").find(static_cast<char>(c)) !=
                               std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Meant for text between tags; quotes are left alone, so the result does not suit an attribute
// value.
std::string escapeXml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':  // a raw one would reach the reader as a line feed
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// XML 1.0 has no way to carry the control bytes other than tab, line feed and carriage
// return, not even as character references; and a document in UTF-8 cannot hold bytes that
// are not UTF-8.
bool xmlCanCarry(std::string_view text) {
  return decodeUtf8(text).has_value() && std::none_of(text.begin(), text.end(), [](char c) {
           auto byte = static_cast<unsigned char>(c);
           return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
         });
}

// The format writes "GMT" as plain text, which is true only because gmtime_r gives the parts in
// UTC.
std::string httpDate(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// The path of a Destination value: a full URL or an absolute path; query and fragment go.
std::string_view urlPath(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
    auto slash = url.find('/', scheme + 3);
    url = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
  }
  return url.substr(0, url.find_first_of("?#"));
}

ScriptedReply plain(int status) {
  return ScriptedReply::withStatus(status);
}

}  // namespace

std::string decodePercent(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" is decoded, a final "%4" is copied as it is.
    // Decoded bytes are not looked at again, so "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

FakeDavTree::FakeDavTree(std::string rootPrefix) : rootPrefix_(normalizeKey(rootPrefix)) {
  std::lock_guard lock(mutex_);
  // The root has to exist from the start: it ends the search for parents in insert() and is the
  // parent that move() and mkcol() find for top-level names.
  insert("", true, {});
}

void FakeDavTree::addFolder(std::string_view path) {
  std::lock_guard lock(mutex_);
  insert(normalizeKey(path), true, {});
}

void FakeDavTree::addFile(std::string_view path, std::string bytes) {
  std::lock_guard lock(mutex_);
  insert(normalizeKey(path), false, std::move(bytes));
}

void FakeDavTree::insert(const std::string& key, bool folder, std::string bytes) {
  // Parents are made first and so get the lower numbers: in a new tree the root has 0, and adding
  // "f/a.log" gives "f" 1 and the file 2. The recursion ends at the empty key.
  if (!key.empty() && !entries_.contains(parentOf(key))) insert(parentOf(key), true, {});
  // A key that exists already is overwritten and takes a new number, which puts it last in its
  // folder's listing and changes its date and ETag.
  Entry& entry = entries_[key];
  entry.folder = folder;
  entry.bytes = std::move(bytes);
  entry.sequence = nextSequence_++;
  // One minute per step keeps the dates distinct and repeatable: number 2 is two minutes past
  // midnight UTC.
  entry.modified = 1711929600 + entry.sequence * 60;  // 2024-04-01 onwards
}

bool FakeDavTree::exists(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(normalizeKey(path));
}

bool FakeDavTree::isFolder(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(normalizeKey(path));
  return it != entries_.end() && it->second.folder;
}

std::optional<std::string> FakeDavTree::content(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(normalizeKey(path));
  if (it == entries_.end() || it->second.folder) return std::nullopt;
  return it->second.bytes;
}

std::vector<std::string> FakeDavTree::listPaths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  for (const auto& [key, entry] : entries_) {
    if (!key.empty()) paths.push_back(entry.folder ? key + "/" : key);
  }
  return paths;  // the map keeps them sorted
}

std::vector<std::string> FakeDavTree::filePaths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  for (const auto& [key, entry] : entries_) {
    if (!entry.folder) paths.push_back(key);
  }
  return paths;
}

std::map<std::string, std::string> FakeDavTree::files() const {
  std::map<std::string, std::string> files;
  // No lock is held here, since filePaths() and content() each take the mutex and it is not
  // recursive. The result is therefore not one snapshot: a file that goes between the two calls
  // appears with empty content.
  for (const std::string& path : filePaths()) files[path] = content(path).value_or("");
  return files;
}

void FakeDavTree::setOverride(Override hook) {
  std::lock_guard lock(mutex_);
  override_ = std::move(hook);
}

void FakeDavTree::listInArrivalOrder() {
  std::lock_guard lock(mutex_);
  arrivalOrder_ = true;
}

void FakeDavTree::ignoreCase() {
  std::lock_guard lock(mutex_);
  ignoreCase_ = true;
}

void FakeDavTree::requireBasic(std::string user, std::string password) {
  std::lock_guard lock(mutex_);
  // The header is compared as a whole string, so even the scheme word must be written exactly
  // "Basic".
  expectedAuthorization_ = "Basic " + base64(user + ":" + password);
}

FakeShare::Handler FakeDavTree::handler() {
  return [this](const RecordedRequest& request) { return handle(request); };
}

std::vector<std::string> FakeDavTree::childrenOf(const std::string& key) const {
  // The number comes first in the pair, so sorting gives listing order and not the map's
  // alphabetical order.
  std::vector<std::pair<long, std::string>> children;
  for (const auto& [childKey, entry] : entries_) {
    // The root would pass for its own child without the first test.
    if (!childKey.empty() && parentOf(childKey) == key)
      children.emplace_back(entry.sequence, childKey);
  }
  std::sort(children.begin(), children.end());
  std::vector<std::string> keys;
  for (auto& child : children) keys.push_back(std::move(child.second));
  return keys;
}

// With the prefix "dav", "/dav/f/a.log" gives "f/a.log", "/dav/" gives "" for the root, and
// "/davx/a" gives nullopt. Decoding comes before normalizing, so an escaped "/" separates segments
// like a plain one. The prefix is compared with its case even when case is ignored below it.
std::optional<std::string> FakeDavTree::keyOfTarget(std::string_view target) const {
  std::string key = normalizeKey(decodePercent(urlPath(target)));
  if (!rootPrefix_.empty()) {
    if (key == rootPrefix_) return std::string();
    if (!isBelow(key, rootPrefix_)) return std::nullopt;
    key.erase(0, rootPrefix_.size() + 1);
  }
  return ignoreCase_ ? existingCaseOf(key) : key;
}

std::string FakeDavTree::existingCaseOf(const std::string& key) const {
  // An exact match wins over one that differs in case; the empty key stops the recursion.
  if (key.empty() || entries_.contains(key)) return key;
  const auto sameLetters = [&](const std::string& other) {
    return std::equal(key.begin(), key.end(), other.begin(), other.end(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
  };
  for (const auto& [existing, entry] : entries_) {
    if (sameLetters(existing)) return existing;
  }
  // Nothing has this name, so only its folder is matched: with "Logs" in the tree, "LOGS/New.txt"
  // becomes "Logs/New.txt", and the new name keeps its own case.
  const std::string folder = existingCaseOf(parentOf(key));
  return folder.empty() ? lastComponent(key) : folder + "/" + lastComponent(key);
}

bool FakeDavTree::authorized(const RecordedRequest& request) const {
  return !expectedAuthorization_ || request.header("Authorization") == *expectedAuthorization_;
}

ScriptedReply FakeDavTree::handle(const RecordedRequest& request) {
  Override hook;
  {
    std::lock_guard lock(mutex_);
    // The hook is copied and then called without the lock, so it may use the tree's public methods
    // without a deadlock.
    hook = override_;
  }
  if (hook) {
    if (auto reply = hook(request)) return *reply;
  }

  std::lock_guard lock(mutex_);
  if (!authorized(request)) {
    ScriptedReply reply = plain(401);
    reply.headers = {{"WWW-Authenticate", "Basic realm=\"tj\""}};
    return reply;
  }
  auto key = keyOfTarget(request.target);
  // OPTIONS is answered before the key is checked, so it succeeds for targets outside the prefix
  // too.
  if (request.method == "OPTIONS") {
    ScriptedReply reply = plain(200);
    reply.headers = {{"DAV", "1,2"}, {"Allow", "OPTIONS, PROPFIND, GET, HEAD, MOVE, MKCOL"}};
    return reply;
  }
  if (!key) return plain(404);
  if (request.method == "PROPFIND") return propfind(request, *key);
  if (request.method == "GET" || request.method == "HEAD") return get(request, *key);
  if (request.method == "MOVE") return move(request, *key);
  if (request.method == "MKCOL") return mkcol(*key);
  return plain(405);
}

ScriptedReply FakeDavTree::propfind(const RecordedRequest& request, const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return plain(404);
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
  xml += responseXml(key, it->second);
  // Any Depth other than "0" lists the direct children and goes no deeper.
  if (it->second.folder && request.header("Depth") != "0") {
    for (const auto& child : childrenOf(key)) xml += responseXml(child, entries_.at(child));
  }
  xml += "</D:multistatus>\n";
  ScriptedReply reply = ScriptedReply::withStatus(207, std::move(xml));
  reply.headers = {{"Content-Type", "application/xml; charset=utf-8"}};
  return reply;
}

std::string FakeDavTree::responseXml(const std::string& key, const Entry& entry) const {
  // Appended piece by piece: g++ 12 at -O2 warns falsely about "literal" + std::string&&.
  std::string href;
  if (!rootPrefix_.empty()) href.append("/").append(escapeSegment(rootPrefix_));
  std::string_view rest = key;
  // Segments are escaped one at a time so that the "/" between them stays: the folder "f/a#b"
  // becomes "/dav/f/a%23b/".
  while (!rest.empty()) {
    auto slash = rest.find('/');
    href.append("/").append(escapeSegment(rest.substr(0, slash)));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  if (entry.folder || href.empty()) href += "/";

  std::string xml =
      "<D:response>\n<D:href>" + escapeXml(href) + "</D:href>\n<D:propstat>\n<D:prop>\n";
  // A name XML cannot carry is given by its (escaped) href alone.
  if (std::string name = lastComponent(key); xmlCanCarry(name)) {
    xml += "<D:displayname>" + escapeXml(name) + "</D:displayname>\n";
  }
  if (entry.folder) {
    xml += "<D:resourcetype><D:collection/></D:resourcetype>\n";
  } else {
    xml += "<D:resourcetype/>\n";
    xml += "<D:getcontentlength>" + std::to_string(entry.bytes.size()) + "</D:getcontentlength>\n";
    xml += "<D:getcontenttype>text/plain; charset=utf-8</D:getcontenttype>\n";
  }
  xml += "<D:getlastmodified>" + httpDate(entry.modified) + "</D:getlastmodified>\n";
  // Giving a file new content through addFile() changes the number, so the tag differs even when
  // the size does not.
  xml += "<D:getetag>\"" + std::to_string(entry.sequence) + "-" +
         std::to_string(entry.bytes.size()) + "\"</D:getetag>\n";
  xml += "</D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n</D:propstat>\n</D:response>\n";
  return xml;
}

ScriptedReply FakeDavTree::get(const RecordedRequest&, const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return plain(404);
  if (it->second.folder) {
    ScriptedReply reply = ScriptedReply::withStatus(200, "<html>folder</html>\n");
    reply.headers = {{"Content-Type", "text/html"}};
    return reply;
  }
  ScriptedReply reply = ScriptedReply::withStatus(200, it->second.bytes);
  reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  return reply;
}

ScriptedReply FakeDavTree::move(const RecordedRequest& request, const std::string& key) {
  auto source = entries_.find(key);
  if (key.empty() || source == entries_.end()) return plain(404);
  std::string destinationHeader = request.header("Destination");
  if (destinationHeader.empty()) return plain(400);
  auto destination = keyOfTarget(destinationHeader);
  if (!destination || destination->empty()) return plain(403);
  // Moving onto itself must stop here, or the overwrite step would erase the source. When case is
  // ignored, a rename that changes only case resolves to the same key and gets 403 as well.
  if (*destination == key || isBelow(*destination, key)) return plain(403);
  auto parent = entries_.find(parentOf(*destination));
  if (parent == entries_.end() || !parent->second.folder) return plain(409);

  // A missing Overwrite header counts as permission to replace.
  bool overwrite = request.header("Overwrite") != "F";
  bool existed = entries_.contains(*destination);
  if (existed && !overwrite) return plain(412);
  if (existed) {
    // A replaced folder goes with all it holds, so none of its old children show up under the new
    // one.
    std::erase_if(entries_, [&](const auto& item) {
      return item.first == *destination || isBelow(item.first, *destination);
    });
  }
  // Move the entry and everything below it, keeping their listing order.
  std::vector<std::pair<std::string, Entry>> moved;
  // The whole map is scanned because a folder's contents need not follow it directly: "f b" sorts
  // between "f" and "f/a". Moving "f" to "new/g" turns "f/a" into "new/g" plus "/a".
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first == key || isBelow(it->first, key)) {
      moved.emplace_back(*destination + it->first.substr(key.size()), std::move(it->second));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  if (arrivalOrder_) {
    // The entries were collected in key order; sorting by the old numbers first keeps the order
    // inside a moved folder while all of it goes behind the rest. The dates stay as they were.
    std::sort(moved.begin(), moved.end(),
              [](const auto& a, const auto& b) { return a.second.sequence < b.second.sequence; });
    for (auto& item : moved) item.second.sequence = nextSequence_++;
  }
  for (auto& [newKey, entry] : moved) entries_[newKey] = std::move(entry);
  return plain(existed ? 204 : 201);
}

ScriptedReply FakeDavTree::mkcol(const std::string& key) {
  // Covers files, folders and the root alike.
  if (entries_.contains(key)) return plain(405);
  auto parent = entries_.find(parentOf(key));
  if (parent == entries_.end() || !parent->second.folder) return plain(409);
  insert(key, true, {});
  return plain(201);
}

}  // namespace tj::test
