// What the Windows zip ships, checked on the Windows build (TJ_WINDOWS_BUILD, as
// scripts/test.d/20-windows sets it): tj.exe's version resource is the project's version;
// THIRD-PARTY-NOTICES.txt names the library versions that tj.exe really holds; tally.cmd,
// run under wine, appends tj's lines to the period's file and ends with tj's exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "file_text.h"
#include "guide_text.h"
#include "pe_version.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TJ_SOURCE_DIR;

fs::path windowsBuild() {
  const char* build = std::getenv("TJ_WINDOWS_BUILD");
  EXPECT_TRUE(build && *build) << "TJ_WINDOWS_BUILD must name the Windows build folder";
  return build ? fs::path(build) : fs::path();
}

std::array<unsigned, 4> versionParts(const std::string& version) {
  std::array<unsigned, 4> parts{};
  size_t i = 0, at = 0;
  while (i < parts.size() && at <= version.size()) {
    size_t dot = version.find('.', at);
    if (dot == std::string::npos) dot = version.size();
    parts[i++] = static_cast<unsigned>(std::stoul(version.substr(at, dot - at)));
    at = dot + 1;
  }
  return parts;
}

TEST(WindowsPackage, ExecutableCarriesTheProjectsVersion) {
  std::string why;
  std::optional<PeVersion> version = readPeVersion(windowsBuild() / "tj.exe", why);
  ASSERT_TRUE(version) << why;
  EXPECT_EQ(version->fileVersion, versionParts(TJ_VERSION));
  EXPECT_EQ(version->productVersion, versionParts(TJ_VERSION));
  EXPECT_EQ(version->strings["FileVersion"], TJ_VERSION);
  EXPECT_EQ(version->strings["ProductVersion"], TJ_VERSION);
  EXPECT_EQ(version->strings["ProductName"], "tj");
  EXPECT_FALSE(version->strings["FileDescription"].empty());
  // The holder and year of LICENSE ("Copyright (c) 2026 tj developers").
  std::vector<std::string> licence = textLines(fileText(kSource / "LICENSE"));
  ASSERT_GE(licence.size(), 3u);
  EXPECT_THAT(version->strings["LegalCopyright"], testing::HasSubstr(licence[2]));
}

// Where each library's version shows in the executable: a text its own code puts there.
struct Library {
  const char* title;               // as THIRD-PARTY-NOTICES.txt heads its section
  std::vector<std::string> marks;  // any one will do; "@" stands for the version
};
const Library kLibraries[] = {
    // curl_version()'s text, or the source file names its failure messages carry
    // (.../curl-7.88.1/lib/easy.c).
    {"libcurl", {"libcurl/@", "/curl-@/lib/"}},
    {"expat", {"expat_@"}},                  // XML_ExpatVersion()
    {"nghttp2", {std::string("\0@\0", 3)}},  // nghttp2_version(), a string of its own
    {"zlib", {" inflate @ Copyright"}},      // inflate's copyright
};

TEST(WindowsPackage, NoticesNameTheLibraryVersionsLinkedIntoTheExecutable) {
  fs::path build = windowsBuild();
  std::string notices = fileText(build / "THIRD-PARTY-NOTICES.txt");
  ASSERT_FALSE(notices.empty()) << "no THIRD-PARTY-NOTICES.txt in " << build;
  std::string exe = fileText(build / "tj.exe");
  ASSERT_FALSE(exe.empty());
  for (const Library& library : kLibraries) {
    std::smatch heading;
    std::regex pattern(std::string("(^|\n)") + library.title + " ([0-9][0-9.]*)[^\n]*\r?\n-{20,}");
    ASSERT_TRUE(std::regex_search(notices, heading, pattern))
        << "THIRD-PARTY-NOTICES.txt has no section headed \"" << library.title << " <version>\"";
    std::string version = heading[2];
    bool found = false;
    for (std::string mark : library.marks) {
      for (size_t at = mark.find('@'); at != std::string::npos; at = mark.find('@', at)) {
        mark.replace(at, 1, version);
        at += version.size();
      }
      found = found || exe.find(mark) != std::string::npos;
    }
    EXPECT_TRUE(found) << library.title << " " << version
                       << " is named in the notices, but tj.exe does not hold that version";
    // The licence text itself follows the heading, up to the next section's.
    size_t after = static_cast<size_t>(heading.position(0) + heading.length(0));
    size_t next = notices.find("\n--------------------", after);
    if (next == std::string::npos) next = notices.size();
    EXPECT_GT(next - after, 300u) << library.title << ": no licence text";
  }
}

// libcurl compiled for Windows names no CA bundle or folder of the machine that built it: with
// Schannel such a path would be the only trust there is, in place of the Windows certificate
// store, and on Windows a file at /etc/ssl/... (C:\etc\ssl\...) can be made by anyone.
TEST(WindowsPackage, ExecutableNamesNoCertificateBundleOfTheBuildMachine) {
  std::string exe = fileText(windowsBuild() / "tj.exe");
  ASSERT_FALSE(exe.empty());
  for (const char* path : {"/etc/ssl/certs", "ca-certificates.crt", "/etc/pki/", "ca-bundle.crt"}) {
    EXPECT_EQ(exe.find(path), std::string::npos) << "tj.exe names " << path;
  }
}

// tally.cmd with tj.exe beside it, run by wine's cmd as Task Scheduler runs it (cmd /c).
class TallyCmd : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(windowsBuild() / "tj.exe", folder_.path() / "tj.exe");
    fs::copy_file(kSource / "packaging/windows/tally.cmd", folder_.path() / "tally.cmd");
  }

  std::string windowsPath(const fs::path& path) {
    RunResult run = runProcess({"winepath", "-w", path.string()}, environment());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string out = run.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // Runs tally.cmd from its own folder, the task's working folder.
  RunResult runTally() {
    std::string folder = windowsPath(folder_.path());
    return runProcess({"wine", "cmd", "/c", "cd /d " + folder + " && tally.cmd"}, environment());
  }

  Environment environment() {
    Environment env;
    for (const char* name : {"PATH", "HOME", "WINEPREFIX", "WINEDEBUG", "LANG"}) {
      if (const char* value = std::getenv(name)) env[name] = value;
    }
    return env;
  }

  // A stand-in for PowerShell in the working folder, which cmd searches first: it prints the
  // period that PowerShell would work out.
  void givePowerShell(const std::string& period) {
    std::ofstream(folder_.path() / "powershell.cmd")
        << (period.empty() ? "@rem prints nothing" : "@echo " + period) << "\r\n";
  }

  TempDir folder_{"tj-tally-cmd"};
};

TEST_F(TallyCmd, AppendsTjsLinesToThePeriodsFileAndEndsWithTjsStatus) {
  givePowerShell("2024_03");
  // No tj.conf beside tj.exe: tj stops with status 1 and one line, before any request.
  RunResult first = runTally();
  EXPECT_EQ(first.exitCode, 1) << first.out << first.err;
  RunResult second = runTally();
  EXPECT_EQ(second.exitCode, 1) << second.out << second.err;
  std::vector<std::string> lines = messages(fileText(folder_.path() / "tally-2024_03.txt"));
  ASSERT_EQ(lines.size(), 2u) << "each run appends its line";
  EXPECT_THAT(lines[0], testing::HasSubstr("setting \"webdav\" is not set"));
  EXPECT_EQ(lines[1], lines[0]);
}

TEST_F(TallyCmd, WithoutAPeriodDoesNotRunTjAndFails) {
  givePowerShell("");
  RunResult run = runTally();
  EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
  EXPECT_THAT(fileText(folder_.path() / "tally-error.txt"),
              testing::HasSubstr("the previous month could not be worked out"));
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("tally-2"))
        << "tj ran: " << entry.path();
  }
}

}  // namespace
}  // namespace tj::test
