#include "tally/walk.h"

#include <vector>

#include "console/logger.h"
#include "tally/marker_counter.h"
#include "webdav/auth_negotiator.h"
#include "webdav/dav_error.h"
#include "webdav/share_paths.h"

namespace tj::tally {
namespace {

constexpr std::string_view kLog = ".log";
constexpr std::string_view kTxt = ".txt";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, pos)) {
    out.append(text.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// No share serves a path this long: a file system path holds at most 32767 UTF-16 units,
// under 98 KiB of UTF-8. A longer one comes from a folder that lists itself under another
// name, which would otherwise be walked without end.
constexpr size_t kMaxPathBytes = 128 * 1024;

Status checkPathLength(const std::string& folder) {
  if (folder.size() <= kMaxPathBytes) return {};
  return fail(webdav::davError(webdav::kListWord, webdav::folderPath(folder),
                               makeError("path longer than " + std::to_string(kMaxPathBytes) +
                                         " bytes; a folder may list itself under another name")));
}

// An entry is used only when its name is one path component. "." and ".." would walk a
// folder again, without end; a name that is empty or holds a "/" (a listing may fall back
// on the display name) would lead into another folder, even outside the start folder.
bool isOneComponent(const webdav::DavEntry& entry) {
  return !entry.name.empty() && entry.name != "." && entry.name != ".." &&
         entry.name.find('/') == std::string::npos;
}

// Reads one file and adds its markers to the counts. A read that fails adds
// nothing and is reported on its own line; the walk goes on.
void countFile(webdav::DavClient& client, const std::string& path, Counts& counts) {
  MarkerCounter counter;
  auto read = client.readFile(path, [&](std::span<const char> piece) { counter.feed(piece); });
  if (!read) {
    console::line(errorText(read.error()));
    return;
  }
  counts.success += counter.success();
  counts.failed += counter.filtered();
}

// The entries of one listed folder and how far the walk has got through them.
struct Level {
  std::string path;
  std::vector<webdav::DavEntry> entries;
  size_t next = 0;
};

// Handles a selected file of a folder below the start folder.
void handleNestedFile(webdav::DavClient& client, const std::string& filePath, Counts& counts,
                      HandledPaths& m) {
  console::line(filePath);  // printed before renaming, also when handled before
  std::string pth = rename(client, filePath);
  if (!m.insert(pth).second) return;
  countFile(client, pth, counts);
}

}  // namespace

std::string rename(webdav::DavClient& client, const std::string& path, bool* moved) {
  if (moved) *moved = false;
  if (!contains(path, kLog)) return path;
  std::string newpath = replaceAll(path, kLog, kTxt);
  auto result = client.moveFile(path, newpath, true);
  if (result) {
    if (moved) *moved = true;
  } else {
    // A multi-status answer has been printed by the move itself.
    const auto* dav = webdav::asDavError(result.error());
    bool printed = dav && dav->word() == "MOVE" && dav->status() == 207;
    if (!printed) console::line(errorText(result.error()));
  }
  return newpath;
}

Result<Counts> readDirRecursive(webdav::DavClient& client, const std::string& path, Counts counts,
                                HandledPaths& m, const std::string& period) {
  // Depth first with a stack of its own, so that no depth of tree can exhaust the
  // call stack; a subfolder is walked completely when it is met in its parent.
  std::vector<Level> stack;
  auto enter = [&](const std::string& folder) -> Status {
    if (auto fits = checkPathLength(folder); !fits) return fits;
    auto entries = client.listFolder(folder);
    if (!entries) return std::unexpected(entries.error());
    stack.push_back({folder, std::move(*entries), 0});
    return {};
  };
  if (auto entered = enter(path); !entered) return std::unexpected(entered.error());

  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries.size()) {
      stack.pop_back();
      continue;
    }
    const webdav::DavEntry& entry = level.entries[level.next++];
    if (!isOneComponent(entry)) continue;
    std::string entryPath = level.path + "/" + entry.name;
    if (entry.isFolder) {
      if (auto entered = enter(entryPath); !entered) return std::unexpected(entered.error());
      continue;
    }
    if (!contains(entryPath, period)) continue;
    handleNestedFile(client, entryPath, counts, m);
  }
  return counts;
}

Result<Counts> walkStartFolder(webdav::DavClient& client, const std::string& remote,
                               const std::string& period) {
  auto entries = client.listFolder(remote);
  if (!entries) return std::unexpected(entries.error());

  HandledPaths m;
  Counts counts;
  for (const auto& entry : *entries) {
    if (!isOneComponent(entry)) continue;
    std::string entryPath = remote + "/" + entry.name;
    if (entry.isFolder) {
      auto below = readDirRecursive(client, entryPath, counts, m, period);
      if (!below) return below;
      counts = *below;
      continue;
    }
    if (!contains(entryPath, period)) continue;
    std::string pth = rename(client, entryPath);
    if (!m.insert(pth).second) continue;
    console::line(pth);  // printed after renaming, only the first time
    countFile(client, pth, counts);
  }
  return counts;
}

void getRemoteFilePath(const std::string& webdav, const std::string& user,
                       const std::string& secert, const std::string& remote,
                       const std::string& company, const std::string& period,
                       const http::ClientSettings& httpSettings) {
  webdav::DavClient client(webdav, std::make_unique<webdav::AuthNegotiator>(user, secert),
                           httpSettings);
  (void)client.connectServer();  // settles the credential scheme; its result does not matter

  auto counts = walkStartFolder(client, remote, period);
  if (!counts) console::fatal(counts.error());
  console::line(company, "上传成功数量为：", counts->success, "失败数量为：", counts->failed);
}

}  // namespace tj::tally
