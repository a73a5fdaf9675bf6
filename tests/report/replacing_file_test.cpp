// The report's file takes the earlier one's place only when it is complete; until then, and
// when it is given up or cannot be put in place, the earlier file stays as it was and nothing
// is left beside it.
#include "report/replacing_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tj::report {
namespace {

namespace fs = std::filesystem;

class ReplacingFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("tj-replacing-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The UTF-8 path of `name` (UTF-8) in the folder: on Windows a narrow string would be taken
  // in the ANSI code page.
  std::string path(const std::string& name) const {
    const std::u8string text = (dir_ / std::u8string(name.begin(), name.end())).u8string();
    return std::string(text.begin(), text.end());
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::u8string name = entry.path().filename().u8string();
      found.emplace_back(name.begin(), name.end());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  static std::string text(const std::string& file) {
    std::ifstream in(fs::path(std::u8string(file.begin(), file.end())), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path dir_;
};

TEST_F(ReplacingFileTest, TakesThePlaceOnlyWhenComplete) {
  const std::string report = path("月报.csv");
  std::ofstream(fs::path(std::u8string(report.begin(), report.end()))) << "earlier";

  auto file = ReplacingFile::create(report);
  ASSERT_TRUE(file) << errorText(file.error());
  (*file)->write("new ");
  (*file)->write("report");
  EXPECT_EQ(text(report), "earlier");
  EXPECT_EQ(names().size(), 2u);  // beside it, the one being written

  ASSERT_TRUE((*file)->commit());
  EXPECT_EQ(text(report), "new report");
  EXPECT_EQ(names(), std::vector<std::string>{"月报.csv"});
  file->reset();
  EXPECT_EQ(text(report), "new report");
}

TEST_F(ReplacingFileTest, GivenUpOrNotPutInPlaceLeavesTheEarlierFile) {
  const std::string report = path("r.json");
  std::ofstream(report) << "earlier";
  {
    auto file = ReplacingFile::create(report);
    ASSERT_TRUE(file);
    (*file)->write("half");
  }
  EXPECT_EQ(text(report), "earlier");
  EXPECT_EQ(names(), std::vector<std::string>{"r.json"});

  // A folder where the report goes cannot be replaced by a file.
  const std::string folder = path("folder.json");
  fs::create_directory(folder);
  auto file = ReplacingFile::create(folder);
  ASSERT_TRUE(file);
  (*file)->write("whole");
  Status placed = (*file)->commit();
  ASSERT_FALSE(placed);
  EXPECT_TRUE(errorText(placed.error()).starts_with("rename: ")) << errorText(placed.error());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(names(), (std::vector<std::string>{"folder.json", "r.json"}));
}

#ifndef _WIN32
// Whatever stands under the temporary file's name, a link another account put there included,
// is replaced, never written through; the file it pointed to stays as it was.
TEST_F(ReplacingFileTest, WritesNoFileThatStandsUnderTheTemporaryName) {
  const std::string report = path("r.csv");
  const std::string temporary = report + "." + std::to_string(::getpid()) + ".tmp";
  const std::string victim = path("victim");
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a file left behind");
    std::ofstream(victim) << "keep";
    if (link) {
      fs::create_symlink(victim, temporary);
    } else {
      std::ofstream(temporary) << "left behind";
    }
    auto file = ReplacingFile::create(report);
    ASSERT_TRUE(file) << errorText(file.error());
    (*file)->write("report");
    ASSERT_TRUE((*file)->commit());
    EXPECT_EQ(text(victim), "keep");
    EXPECT_EQ(text(report), "report");
    EXPECT_FALSE(fs::is_symlink(report));
    EXPECT_EQ(names(), (std::vector<std::string>{"r.csv", "victim"}));
  }
}
#endif

TEST_F(ReplacingFileTest, MissingFolderFailsAtOnce) {
  auto file = ReplacingFile::create(path("missing/r.csv"));
  ASSERT_FALSE(file);
  EXPECT_EQ(errorText(file.error()), "No such file or directory");
}

}  // namespace
}  // namespace tj::report
