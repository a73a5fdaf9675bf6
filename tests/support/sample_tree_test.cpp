/*
 * Compares the outcome that SampleTree derives for 2024_04 with counts and paths written out by
 * hand. It then puts the tree on disk and into a fake share, and ties the declared success counts
 * to the text that content() really produces.
 */
#include "sample_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_dav_tree.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

TEST(SampleTreeTest, OutcomeFollowsThePeriodAcrossFoldersAndNames) {
  auto outcome = SampleTree::standard().outcome("2024_04");
  // The terms follow the order of the selected files in standard(), so a wrong sum can be traced
  // to its file.
  EXPECT_EQ(outcome.success, 2 + 3 + 1 + 0 + 4 + 2 + 1);
  EXPECT_EQ(outcome.filtered, 1 + 0 + 2 + 0 + 1 + 2 + 3);
  // Just the summary lies right in the start folder and so shows its new .txt name. It sorts after
  // the 2024_04 folder because "/" comes before "_".
  EXPECT_EQ(
      outcome.printedPaths,
      (std::vector<std::string>{"云盘管理/日志/机电学院/2024_04/notes.txt",
                                "云盘管理/日志/机电学院/2024_04/upload_01.log",
                                "云盘管理/日志/机电学院/2024_04/upload_02.log",
                                "云盘管理/日志/机电学院/2024_04_summary.txt",
                                "云盘管理/日志/机电学院/logs/2024_04_02.log",
                                "云盘管理/日志/机电学院/logs/2024_04_03.txt",
                                "云盘管理/日志/机电学院/logs/deep/更深 一层/2024_04_15 #1.log"}));
  EXPECT_EQ(outcome.totalsLine, "云盘管理/日志/机电学院 上传成功数量为： 13 失败数量为： 9");

  // The written files hold the markers as often as the outcome says, and fill a fake share too.
  const SampleTree sample = SampleTree::standard();
  TempDir share;
  sample.writeTo(share.path());
  FakeDavTree tree;
  sample.addTo(tree);
  for (const auto& file : sample.files()) {
    EXPECT_TRUE(std::filesystem::exists(share.path() / file.path)) << file.path;
    // A lookup without a value counts as zero markers, a mismatch for any file whose success is
    // above zero.
    auto content = tree.content(file.path).value_or("");
    std::size_t count = 0;
    for (auto at = content.find(kSuccessMarker); at != std::string::npos;
         at = content.find(kSuccessMarker, at + 1)) {
      ++count;
    }
    EXPECT_EQ(static_cast<std::int64_t>(count), file.success) << file.path;
  }
}

}  // namespace
}  // namespace tj::test
