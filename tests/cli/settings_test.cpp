#include "cli/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace tj::cli {
namespace {

class SettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"TJ_WEBDAV", "TJ_USER", "TJ_SECERT", "TJ_FOLDER", "TJ_CA"}) unsetenv(v);
    dir_ = std::filesystem::temp_directory_path() /
           ("tj-settings-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "tj.conf").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(SettingsFile, ReadsKeysCommentsAndDefaults) {
  write("# share\nwebdav = http://127.0.0.1:8080/dav\nuser = ops@example.com\nsecert = s3cr3t\n");
  auto s = loadSettings(path_);
  ASSERT_TRUE(s) << errorText(s.error());
  EXPECT_EQ(s->webdav, "http://127.0.0.1:8080/dav");
  EXPECT_EQ(s->user, "ops@example.com");
  EXPECT_EQ(s->secert, "s3cr3t");
  EXPECT_EQ(s->folder, "云盘管理/日志/机电学院");
  EXPECT_EQ(s->configPath, path_);
}

TEST_F(SettingsFile, EnvironmentOverridesEachKey) {
  write("webdav = http://a/dav\nfolder = /x/y/\n");
  setenv("TJ_WEBDAV", "http://b/dav", 1);
  setenv("TJ_SECERT", "pw", 1);
  auto s = loadSettings(path_);
  unsetenv("TJ_WEBDAV");
  unsetenv("TJ_SECERT");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->webdav, "http://b/dav");
  EXPECT_EQ(s->secert, "pw");
  EXPECT_EQ(s->folder, "x/y");
}

TEST_F(SettingsFile, MissingFileIsNoErrorButUnsetShareNamesIt) {
  auto s = loadSettings(path_);
  ASSERT_TRUE(s);
  auto need = requireShare(*s);
  ASSERT_FALSE(need);
  EXPECT_NE(errorText(need.error()).find(path_), std::string::npos);
  EXPECT_NE(errorText(need.error()).find("TJ_WEBDAV"), std::string::npos);
}

TEST_F(SettingsFile, BadFileNamesFileAndLineButNeverTheValues) {
  write("webdav = http://a/dav\nsecert = TopSecretPw1\nthis line has no equals sign\n");
  auto s = loadSettings(path_);
  ASSERT_FALSE(s);
  std::string text = errorText(s.error());
  EXPECT_NE(text.find(path_ + " line 3"), std::string::npos) << text;
  EXPECT_EQ(text.find("TopSecretPw1"), std::string::npos);

  write("secret = TopSecretPw1\n");
  s = loadSettings(path_);
  ASSERT_FALSE(s);
  text = errorText(s.error());
  EXPECT_NE(text.find("line 1: unknown key \"secret\""), std::string::npos) << text;
  EXPECT_EQ(text.find("TopSecretPw1"), std::string::npos);
}

}  // namespace
}  // namespace tj::cli
