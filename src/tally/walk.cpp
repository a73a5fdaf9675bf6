#include "tally/walk.h"

#include <unordered_set>
#include <vector>

#include "console/logger.h"
#include "tally/marker_counter.h"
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
  return fail(webdav::davError(webdav::DavWord::ReadDir, webdav::folderPath(folder),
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
  counts.filtered += counter.filtered();
}

// The handled paths of one run, in their form after renaming.
using HandledPaths = std::unordered_set<std::string>;

// One listed folder: where its entries lie among those of every folder the walk is in, how
// far the walk has got through them, and the length of its path. The path itself is not kept
// per folder: the walk's one current path starts with the path of every folder it is in, so a
// tree as deep as the path bound allows costs memory in step with its depth, not with its
// depth times the path.
struct Level {
  size_t next = 0;  // the next entry to look at
  size_t end = 0;   // one past the folder's last entry
  size_t pathLength = 0;
};

}  // namespace

std::string rename(webdav::DavClient& client, const std::string& path) {
  if (!contains(path, kLog)) return path;
  std::string newpath = replaceAll(path, kLog, kTxt);
  webdav::MoveOutcome outcome = client.moveFile(path, newpath, true);
  if (outcome.multistatus) {
    // The share's report stands for the failure: it is shown instead of the error.
    // One line: the logger shows the report's own line ends escaped and ends the line.
    console::writeLine("TODO handle MOVE - " + path + " multistatus result " +
                       *outcome.multistatus);
  } else if (!outcome.status) {
    console::line(errorText(outcome.status.error()));
  }
  return newpath;
}

Result<Counts> walkStartFolder(webdav::DavClient& client, const std::string& startFolder,
                               const std::string& period) {
  // Depth first with a stack of its own, so that no depth of tree can exhaust the call
  // stack; a subfolder is walked completely when it is met in its parent's listing.
  std::vector<Level> stack;
  std::vector<webdav::DavEntry> entries;  // of every folder on the stack, the deepest last
  std::string path = startFolder;         // the folder being walked, then the entry looked at
  // Lists the folder `path` names; what the listing lost is said before its entries are used.
  auto enter = [&]() -> Status {
    auto listing = client.listFolder(path);
    if (!listing) return fail(listing.error());
    for (const Error& loss : listing->losses) console::line(errorText(loss));
    // Copied, not moved. The listing made its entries while the request's buffers, each as
    // long as the path, were still in use, so the heap placed them after those buffers; kept
    // for the walk below, they would leave a gap per level that the next, longer path does not
    // fit into, and memory would grow with the depth times the path after all.
    const size_t first = entries.size();
    entries.insert(entries.end(), listing->entries.begin(), listing->entries.end());
    stack.push_back({first, entries.size(), path.size()});
    return {};
  };
  if (auto entered = enter(); !entered) return fail(entered.error());

  HandledPaths handled;
  Counts counts;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.end) {
      stack.pop_back();
      entries.resize(stack.empty() ? 0 : stack.back().end);
      continue;
    }
    const webdav::DavEntry& entry = entries[level.next++];
    if (!isOneComponent(entry)) continue;
    path.resize(level.pathLength);
    path += '/';
    path += entry.name;
    if (entry.isFolder) {
      // Only folders named by a listing can grow without end; the start folder is a setting.
      if (auto fits = checkPathLength(path); !fits) return fail(fits.error());
      if (auto entered = enter(); !entered) return fail(entered.error());
      continue;  // the pushes may have moved `level` and `entry`
    }
    if (!contains(path, period)) continue;

    // A file directly in the start folder is printed after renaming and only the first
    // time; a file below it before renaming, also when it turns out to be handled already.
    const bool inStartFolder = stack.size() == 1;
    if (!inStartFolder) console::line(path);
    std::string pathToRead = rename(client, path);
    if (!handled.insert(pathToRead).second) continue;
    if (inStartFolder) console::line(pathToRead);
    countFile(client, pathToRead, counts);
  }
  return counts;
}

Status tallyPeriod(const TallyRun& run) {
  webdav::DavClient client(run.shareUrl, run.user, run.password,
                           {.caFile = run.caFile, .idleTimeout = run.idleTimeout});
  (void)client.connectServer();  // settles the credential scheme; its result does not matter

  auto counts = walkStartFolder(client, run.startFolder, run.period);
  if (!counts) return fail(counts.error());
  console::line(run.startFolder, "上传成功数量为：", counts->success, "失败数量为：",
                counts->filtered);
  return {};
}

}  // namespace tj::tally
