// A generated tree of upload logs below the start folder 云盘管理/日志/机电学院, with the
// outcome a run of the tool should have for a period.
//
// The tree holds nested folders (one empty, one with a non-ASCII name), ".log" and ".txt"
// files of the periods 2024_03, 2024_04 and 2024_05 (some selected only through their
// folder's name), and files without a period. No ".log" file has a ".txt" twin, so the
// outcome does not depend on the order in which a share lists a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tj::test {

class FakeDavTree;

inline constexpr std::string_view kStartFolder = "云盘管理/日志/机电学院";
inline constexpr std::string_view kSuccessMarker = "文件上传成功！";
inline constexpr std::string_view kFilteredMarker = "已经上传过，过滤";

struct SampleFile {
  std::string path;  // relative to the share root, e.g. 云盘管理/日志/机电学院/2024_04/a.log
  std::int64_t success = 0;
  std::int64_t filtered = 0;
  std::string content() const;  // log lines holding the markers that often, and noise
};

struct PeriodOutcome {
  std::int64_t success = 0;
  std::int64_t filtered = 0;
  std::vector<std::string> printedPaths;  // the file lines of a run, sorted
  std::string totalsLine;                 // the totals message, without date and time
  std::vector<std::string> filesAfter;    // every file path on the share after the run, sorted
};

class SampleTree {
 public:
  static SampleTree standard();

  const std::vector<SampleFile>& files() const { return files_; }
  const std::vector<std::string>& folders() const { return folders_; }

  // Writes the tree below `shareRoot` (the directory served at the share root).
  void writeTo(const std::filesystem::path& shareRoot) const;
  void addTo(FakeDavTree& tree) const;

  PeriodOutcome outcome(std::string_view period) const;

 private:
  std::vector<std::string> folders_;  // relative to the share root, parents first
  std::vector<SampleFile> files_;
};

// The totals message of a run over the start folder with these counts, without date and time.
std::string totalsLine(std::int64_t success, std::int64_t filtered);

// Every regular file below `shareRoot`, relative to it, sorted.
std::vector<std::string> filesBelow(const std::filesystem::path& shareRoot);

}  // namespace tj::test
