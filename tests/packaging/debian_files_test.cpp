// The .deb's copyright file and changelog against the project: the copyright, in Debian's
// machine-readable format, grants the licence of LICENSE word for word to its holder and names
// the holders of the library compiled into the program, and the changelog's latest entry is the
// project's version (the one the package carries).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "file_text.h"
#include "guide_text.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TJ_SOURCE_DIR;

TEST(DebianFiles, CopyrightGrantsTheLicenceOfLicenseFile) {
  std::vector<std::string> licence = textLines(fileText(kSource / "LICENSE"));
  std::vector<std::string> copyright = textLines(fileText(kSource / "packaging/linux/copyright"));
  ASSERT_GE(licence.size(), 5u) << "LICENSE cannot be read";
  ASSERT_FALSE(copyright.empty()) << "packaging/linux/copyright cannot be read";
  EXPECT_EQ(copyright[0],
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");

  // LICENSE: "MIT License", "", "Copyright (c) <years> <holder>", "", the grant.
  ASSERT_EQ(licence[0], "MIT License");
  ASSERT_TRUE(licence[2].starts_with("Copyright (c) ")) << licence[2];
  std::string holder = licence[2].substr(std::string("Copyright (c) ").size());
  EXPECT_EQ(holder, "2026 tj developers");

  // Files: * / Copyright: <holder> / License: Expat, then the stand-alone licence paragraph
  // holding the grant, each line indented by one blank and empty lines written " .".
  std::vector<std::string> grant;
  for (size_t i = 4; i < licence.size(); ++i) {
    grant.push_back(licence[i].empty() ? " ." : " " + licence[i]);
  }
  while (!grant.empty() && grant.back() == " .") grant.pop_back();
  auto files = std::find(copyright.begin(), copyright.end(), "Files: *");
  ASSERT_NE(files, copyright.end()) << "no Files: * paragraph";
  ASSERT_GE(copyright.end() - files, 3);
  EXPECT_EQ(files[1], "Copyright: " + holder);
  EXPECT_EQ(files[2], "License: Expat");
  auto text = std::find(files + 3, copyright.end(), "License: Expat");
  ASSERT_NE(text, copyright.end()) << "no stand-alone License: Expat paragraph";
  std::vector<std::string> body(text + 1, copyright.end());
  while (!body.empty() && body.back().empty()) body.pop_back();
  EXPECT_EQ(body, grant) << "the licence text of packaging/linux/copyright differs from LICENSE";
}

// The JSON library is compiled into /usr/bin/tj (headers only), so its notice travels in our
// copyright: every holder Debian's own copyright file names for its headers or for all of it.
TEST(DebianFiles, CopyrightNamesTheHoldersOfTheCompiledInJsonLibrary) {
  const fs::path theirs = "/usr/share/doc/nlohmann-json3-dev/copyright";
  std::vector<std::string> lines = textLines(fileText(theirs));
  ASSERT_FALSE(lines.empty()) << theirs
                              << " cannot be read (nlohmann-json3-dev is a build package)";
  const std::string ours = fileText(kSource / "packaging/linux/copyright");
  bool compiledIn = false;
  size_t holders = 0;
  for (const std::string& line : lines) {
    if (line.starts_with("Files: ")) {
      compiledIn = line == "Files: *" || line.find("include/") != std::string::npos;
    } else if (compiledIn && line.starts_with("Copyright: ")) {
      ++holders;
      EXPECT_NE(ours.find(line), std::string::npos) << "our copyright lacks \"" << line << "\"";
    }
  }
  EXPECT_GE(holders, 1u) << theirs << " names no holder";
}

TEST(DebianFiles, ChangelogsLatestEntryIsTheProjectsVersion) {
  std::vector<std::string> changelog =
      textLines(fileText(kSource / "packaging/linux/changelog.in"));
  ASSERT_FALSE(changelog.empty()) << "packaging/linux/changelog.in cannot be read";
  EXPECT_TRUE(changelog[0].starts_with("tj (" + std::string(TJ_VERSION) + ") "))
      << changelog[0] << ": the .deb is version " << TJ_VERSION
      << " (project() in CMakeLists.txt); add a changelog entry for it";
}

}  // namespace
}  // namespace tj::test
