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

// The entries of one listed folder and how far the walk has got through them.
struct Level {
  std::string path;
  std::vector<webdav::DavEntry> entries;
  size_t next = 0;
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
  auto enter = [&](const std::string& folder) -> Status {
    auto entries = client.listFolder(folder);
    if (!entries) return fail(entries.error());
    stack.push_back({folder, std::move(*entries), 0});
    return {};
  };
  if (auto entered = enter(startFolder); !entered) return fail(entered.error());

  HandledPaths handled;
  Counts counts;
  std::string entryPath;  // kept from entry to entry: most entries only get looked at
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries.size()) {
      stack.pop_back();
      continue;
    }
    const webdav::DavEntry& entry = level.entries[level.next++];
    if (!isOneComponent(entry)) continue;
    entryPath.assign(level.path);
    entryPath += '/';
    entryPath += entry.name;
    if (entry.isFolder) {
      // Only folders named by a listing can grow without end; the start folder is a setting.
      if (auto fits = checkPathLength(entryPath); !fits) return fail(fits.error());
      if (auto entered = enter(entryPath); !entered) return fail(entered.error());
      continue;  // the push may have moved `level` and `entry`
    }
    if (!contains(entryPath, period)) continue;

    // A file directly in the start folder is printed after renaming and only the first
    // time; a file below it before renaming, also when it turns out to be handled already.
    const bool inStartFolder = stack.size() == 1;
    if (!inStartFolder) console::line(entryPath);
    std::string pathToRead = rename(client, entryPath);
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
