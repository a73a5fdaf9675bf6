/*
 * Builds one fixed tree of logs and predicts what a run for a period makes of it. standard() sets
 * the folders and the marker counts of each file; writeTo() and addTo() put the same content() on
 * disk or into a fake share. outcome() works from that same list, so the data and the expectation
 * cannot drift apart. filesBelow() reads a directory back in the sorted, relative form of
 * filesAfter, ready for a direct comparison.
 */
#include "sample_tree.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "fake_dav_tree.h"
#include "renamed_path.h"

namespace tj::test {
namespace {

std::string inStart(std::string_view rest) {
  return std::string(kStartFolder) + "/" + std::string(rest);
}

// The last slash must stand exactly where kStartFolder ends: readme.txt right below it passes,
// logs/2024_04_02.log does not. The prefix check rules out another folder whose name has the same
// length.
bool directlyInStart(const std::string& path) {
  return path.rfind('/') == kStartFolder.size() && path.starts_with(kStartFolder);
}

}  // namespace

std::string SampleFile::content() const {
  std::string text = "2024/04/01 08:00:00 开始上传 " + path + "\r\n";
  for (std::int64_t i = 0; i < success; ++i) {
    text += "2024/04/01 08:00:0" + std::to_string(i % 10) + " img_" + std::to_string(i) + ".jpg " +
            std::string(kSuccessMarker) + "\n";
  }
  text += "2024/04/01 08:01:00 文件上传成功 without its mark\n";  // a near miss
  for (std::int64_t i = 0; i < filtered; ++i) {
    text += "2024/04/01 08:02:00 doc_" + std::to_string(i) + ".pdf " +
            std::string(kFilteredMarker) + "\n";
  }
  return text + "结束\n";
}

SampleTree SampleTree::standard() {
  SampleTree tree;
  tree.folders_ = {"云盘管理", "云盘管理/日志", std::string(kStartFolder)};
  for (const char* folder :
       {"2024_04", "2024_03", "logs", "logs/deep", "logs/deep/更深 一层", "空文件夹"}) {
    tree.folders_.push_back(inStart(folder));
  }
  tree.files_ = {
      {inStart("2024_04_summary.log"), 2, 1},
      {inStart("2024_03_summary.log"), 6, 6},
      {inStart("readme.txt"), 1, 1},
      {inStart("2024_04/upload_01.log"), 3, 0},
      {inStart("2024_04/upload_02.log"), 1, 2},
      {inStart("2024_04/notes.txt"), 0, 0},
      {inStart("2024_03/upload_01.log"), 5, 5},
      {inStart("logs/2024_04_02.log"), 4, 1},
      {inStart("logs/2024_04_03.txt"), 2, 2},
      {inStart("logs/2024_05_01.log"), 7, 0},
      {inStart("logs/deep/更深 一层/2024_04_15 #1.log"), 1, 3},
      {inStart("logs/deep/2024_05_20.txt"), 0, 4},
  };
  return tree;
}

void SampleTree::writeTo(const std::filesystem::path& shareRoot) const {
  for (const auto& folder : folders_) std::filesystem::create_directories(shareRoot / folder);
  for (const auto& file : files_) {
    std::ofstream out(shareRoot / file.path, std::ios::binary);
    out << file.content();
    // A failed open ends here too, since writing to an unopened stream leaves it in a failed
    // state.
    if (!out) throw std::runtime_error("cannot write " + (shareRoot / file.path).string());
  }
}

void SampleTree::addTo(FakeDavTree& tree) const {
  for (const auto& folder : folders_) tree.addFolder(folder);
  for (const auto& file : files_) tree.addFile(file.path, file.content());
}

PeriodOutcome SampleTree::outcome(std::string_view period) const {
  PeriodOutcome outcome;
  for (const auto& file : files_) {
    // The period may stand anywhere in the path, so 2024_04/notes.txt is selected by its folder
    // alone. An empty period would select every file.
    bool selected = file.path.find(period) != std::string::npos;
    std::string after = selected ? renamedPath(file.path) : file.path;
    // Added before the selection check, because filesAfter describes the whole share, untouched
    // files included.
    outcome.filesAfter.push_back(after);
    if (!selected) continue;
    outcome.success += file.success;
    outcome.filtered += file.filtered;
    // Files right in the start folder are printed after renaming, deeper ones before.
    outcome.printedPaths.push_back(directlyInStart(file.path) ? after : file.path);
  }
  std::sort(outcome.printedPaths.begin(), outcome.printedPaths.end());
  std::sort(outcome.filesAfter.begin(), outcome.filesAfter.end());
  outcome.totalsLine = totalsLine(outcome.success, outcome.filtered);
  return outcome;
}

std::string totalsLine(std::int64_t success, std::int64_t filtered) {
  return std::string(kStartFolder) + " 上传成功数量为： " + std::to_string(success) +
         " 失败数量为： " + std::to_string(filtered);
}

std::vector<std::string> filesBelow(const std::filesystem::path& shareRoot) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(shareRoot)) {
    // Folders are passed over, so an empty one leaves no trace in the result.
    if (entry.is_regular_file()) {
      files.push_back(std::filesystem::relative(entry.path(), shareRoot).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace tj::test
