// The trees the bench serves: a walk tree of folders full of log files below the start
// folder, and the memory trees (one very large selected file; one very wide folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tj::bench {

inline constexpr const char* kStartFolder = "云盘管理/日志/机电学院";
inline constexpr const char* kPeriod = "2024_04";

struct TreeOptions {
  int folders = 100;
  int filesPerFolder = 100;
  std::int64_t fileSize = 20000;
  int selectedPercent = 10;  // of each folder's files, named with the period
  int logPercent = 50;       // of the selected files, ending in ".log" (moved by a walk)
};

struct TreeFacts {
  std::string startFolder;           // relative to the share root
  std::vector<std::string> movable;  // selected ".log" files, relative to the share root
  std::int64_t folders = 0;          // listed by a walk, the start folder included
  std::int64_t files = 0;
  std::int64_t selected = 0;
  std::int64_t success = 0;  // markers in the selected files
  std::int64_t filtered = 0;
};

// Log text of about `size` bytes (whole lines) and the markers it holds.
struct LogText {
  std::string text;
  std::int64_t success = 0;
  std::int64_t filtered = 0;
};
LogText makeLogText(std::int64_t size);

TreeFacts writeWalkTree(const std::filesystem::path& shareRoot, const TreeOptions& options);

// Puts every moved ".log" file back, so that the next walk moves it again.
void restoreTree(const std::filesystem::path& shareRoot, const TreeFacts& facts);

// A start folder holding one selected ".txt" file of `size` bytes.
TreeFacts writeLargeFileTree(const std::filesystem::path& shareRoot, std::int64_t size);

// A start folder holding `entries` empty files of another period.
TreeFacts writeWideFolderTree(const std::filesystem::path& shareRoot, int entries);

}  // namespace tj::bench
