// The version of project(tj VERSION ...) in CMakeLists.txt is the one place it is set: the
// manifest for vcpkg carries it as well, and the share sees it in "User-Agent".
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "file_text.h"
#include "http/transfer_setup.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;

TEST(Version, VcpkgManifestCarriesTheProjectsVersion) {
  const std::string manifest = fileText(fs::path(TJ_SOURCE_DIR) / "vcpkg.json");
  std::smatch version;
  ASSERT_TRUE(std::regex_search(manifest, version, std::regex(R"re("version"\s*:\s*"([^"]*)")re")))
      << "vcpkg.json names no version";
  EXPECT_EQ(version[1].str(), TJ_VERSION)
      << "vcpkg.json's version is not the project's (project() in "
         "CMakeLists.txt)";
}

// "tj/" and the major and minor version, then the patch level unless it is 0: version 0.1.0
// is "tj/0.1", the token the share has always seen.
TEST(Version, UserAgentNamesTheProjectsVersion) {
  std::smatch parts;
  const std::string version = TJ_VERSION;
  ASSERT_TRUE(std::regex_match(version, parts, std::regex(R"((\d+)\.(\d+)(?:\.(\d+))?)")))
      << version;
  std::string expected = "tj/" + parts[1].str() + '.' + parts[2].str();
  if (parts[3].matched && std::stoul(parts[3].str()) != 0) expected.append(".").append(parts[3]);
  EXPECT_EQ(http::kUserAgent, expected);
}

}  // namespace
}  // namespace tj::test
