/*
 * Writes the directory trees a bench run works on and returns, with each tree, the counts a
 * correct run should arrive at. Log text is generated once per tree and its markers are tallied as
 * the lines are made, so the expected totals come from the generator and not from a second scan.
 * The walk tree can be reused: restoreTree takes the facts returned with it and undoes the renames
 * between runs.
 */
#include "bench_tree.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace tj::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSuccessMarker = "文件上传成功！";
constexpr const char* kFilteredMarker = "已经上传过，过滤";

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// `format` must take exactly one int. Results over 63 bytes are cut off; the longest line here,
// the pending one, needs 59 in UTF-8 with a six-digit number.
std::string numbered(const char* format, int number) {
  char text[64];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

}  // namespace

// Stops at the first whole line that reaches `size`, so the text may run slightly over; zero or
// less gives empty text.
LogText makeLogText(std::int64_t size) {
  LogText log;
  for (int line = 0; static_cast<std::int64_t>(log.text.size()) < size; ++line) {
    switch (line % 5) {
      case 0:
      case 1:
      case 2:
        log.text += numbered("2024/04/01 08:00:01 img_%06d.jpg ", line) + kSuccessMarker + "\n";
        ++log.success;
        break;
      case 3:
        log.text += numbered("2024/04/01 08:02:00 doc_%06d.pdf ", line) + kFilteredMarker + "\n";
        ++log.filtered;
        break;
      // A near miss: the phrase without its "！" must not be counted.
      default:
        log.text += numbered("2024/04/01 08:03:00 scan %06d 文件上传成功 pending\n", line);
    }
  }
  return log;
}

TreeFacts writeWalkTree(const fs::path& shareRoot, const TreeOptions& options) {
  TreeFacts facts;
  facts.startFolder = kStartFolder;
  const LogText log = makeLogText(options.fileSize);
  // Integer division rounds down. With the defaults, 100 * 10 / 100 selects 10 files and 10 * 50 /
  // 100 makes 5 of them logs: numbers 0-4 are ".log", 5-9 ".txt", 10-99 another period.
  const int selected = options.filesPerFolder * options.selectedPercent / 100;
  const int logs = selected * options.logPercent / 100;
  fs::create_directories(shareRoot / facts.startFolder);
  facts.folders = 1 + options.folders;
  for (int f = 0; f < options.folders; ++f) {
    const std::string folder = facts.startFolder + numbered("/机房%03d", f);
    fs::create_directories(shareRoot / folder);
    for (int i = 0; i < options.filesPerFolder; ++i) {
      std::string name;
      if (i < logs) {
        name = numbered("2024_04_%03d.log", i);
        facts.movable.push_back(folder + "/" + name);
      } else if (i < selected) {
        name = numbered("2024_04_%03d.txt", i);
      } else {
        name = numbered(i % 2 ? "2024_03_%03d.log" : "2024_03_%03d.txt", i);
      }
      writeFile(shareRoot / folder / name, log.text);
      ++facts.files;
    }
    facts.selected += selected;
  }
  // Every file holds the same text, so multiplying is exact.
  facts.success = facts.selected * log.success;
  facts.filtered = facts.selected * log.filtered;
  return facts;
}

void restoreTree(const fs::path& shareRoot, const TreeFacts& facts) {
  for (const std::string& path : facts.movable) {
    fs::path log = shareRoot / path;
    fs::path txt = log;
    txt.replace_extension(".txt");
    // Files that were never moved are left alone, so a repeated call changes nothing.
    if (!fs::exists(log) && fs::exists(txt)) fs::rename(txt, log);
  }
}

TreeFacts writeLargeFileTree(const fs::path& shareRoot, std::int64_t size) {
  TreeFacts facts;
  facts.startFolder = "云盘管理/日志/大文件";
  fs::create_directories(shareRoot / facts.startFolder);
  const LogText block = makeLogText(1 << 20);
  std::ofstream out(shareRoot / facts.startFolder / "2024_04_全年.txt", std::ios::binary);
  // Only whole blocks are written, so the size is rounded up: even one byte yields a full block of
  // about 1 MiB.
  for (std::int64_t written = 0; written < size;
       written += static_cast<std::int64_t>(block.text.size())) {
    out << block.text;
    facts.success += block.success;
    facts.filtered += block.filtered;
  }
  if (!out) throw std::runtime_error("cannot write the large file");
  facts.folders = 1;
  facts.files = facts.selected = 1;
  return facts;
}

TreeFacts writeWideFolderTree(const fs::path& shareRoot, int entries) {
  TreeFacts facts;
  facts.startFolder = "云盘管理/日志/宽文件夹";
  const fs::path folder = shareRoot / facts.startFolder;
  fs::create_directories(folder);
  for (int i = 0; i < entries; ++i) {
    std::FILE* file = std::fopen((folder / numbered("2024_03_上传_%06d.log", i)).c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write the wide folder");
    std::fclose(file);
  }
  facts.folders = 1;
  facts.files = entries;
  return facts;
}

}  // namespace tj::bench
