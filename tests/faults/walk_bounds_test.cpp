// Shares whose folder tree never ends or goes very deep, and shares that redirect in a
// circle: every run ends, with its exact line and status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "fault_share.h"
#include "memory_bounds.h"

namespace tj::test {
namespace {

using testing::EndsWith;
using testing::StartsWith;

const std::string kStart(kStartFolder);

std::string escapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (c == '/' || std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string responseXml(const std::string& href, bool folder) {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype>" +
         (folder ? "<D:collection/>" : "") +
         "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
         "</D:response>";
}

// Hrefs relative to the listed folder keep each reply small however deep the folder lies;
// the walk takes only their last component.
ScriptedReply listing(const std::string& child, bool childIsFolder) {
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">" +
                     responseXml("./", true) +
                     responseXml(escapePath(child) + (childIsFolder ? "/" : ""), childIsFolder) +
                     "</D:multistatus>";
  return ScriptedReply{.status = 207,
                       .headers = {{"Content-Type", "application/xml; charset=utf-8"}},
                       .body = std::move(body)};
}

// A share on which every folder below the start folder holds one folder `name`, down to
// `depth` levels (no end for 0); the deepest holds 2024_04.txt with one marker of each kind.
class ChainShare {
 public:
  ChainShare(std::string name, int depth) : name_(std::move(name)), depth_(depth) {}

  ScriptedReply answer(const RecordedRequest& r) {
    std::string path = sharePath(r);
    if (r.method == "OPTIONS") return {.status = 200, .headers = {{"DAV", "1, 2"}}};
    if (r.method == "GET" && path.ends_with("/2024_04.txt")) {
      return ScriptedReply::withStatus(200, "文件上传成功！ 已经上传过，过滤");
    }
    if (r.method != "PROPFIND" || !path.starts_with(kStart)) return ScriptedReply::withStatus(404);
    listings_++;
    size_t level = 0;
    for (size_t at = kStart.size(); (at = path.find('/', at)) != std::string::npos; ++at) level++;
    if (depth_ != 0 && static_cast<int>(level) == depth_) return listing("2024_04.txt", false);
    return listing(name_, true);
  }

  int listings() const { return listings_; }

 private:
  std::string name_;
  int depth_;
  std::atomic<int> listings_ = 0;
};

TEST(WalkBounds, TenThousandFoldersDeepAreWalkedToTheEnd) {
  ChainShare chain("d", 10000);
  FakeShare share([&](const RecordedRequest& r) { return chain.answer(r); });
  RunResult run =
      runTool({"-date", "2024_04"}, {{"TJ_WEBDAV", share.baseUrl() + "/dav"}, {"TJ_SECERT", "pw"}},
              std::chrono::seconds(240));
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  auto lines = messages(run.err);
  ASSERT_EQ(lines.size(), 3u) << run.err.substr(0, 2000);
  std::string deepest = kStart;
  for (int i = 0; i < 10000; ++i) deepest += "/d";
  EXPECT_EQ(lines[1], deepest + "/2024_04.txt");
  EXPECT_EQ(lines[2], totalsLine(1, 1));
  EXPECT_EQ(chain.listings(), 10001);
}

// The folder lists itself under another name, as a symbolic link to "." would: without a
// bound the walk would go on for ever. A path longer than any share can hold ends it as a
// failed listing.
TEST(WalkBounds, FolderListingItselfEndsAtThePathBound) {
  const std::string name(250, 'x');
  ChainShare chain(name, 0);
  FakeShare share([&](const RecordedRequest& r) { return chain.answer(r); });
  RunResult run =
      runTool({"-date", "2024_04"}, {{"TJ_WEBDAV", share.baseUrl() + "/dav"}, {"TJ_SECERT", "pw"}},
              std::chrono::seconds(240));
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1);
  auto lines = messages(run.err);
  ASSERT_EQ(lines.size(), 2u);
  // The first path past 128 KiB: the start folder and as many levels as it takes.
  std::string path = kStart;
  int levels = 0;
  while (path.size() <= 128 * 1024) {
    path += "/" + name;
    ++levels;
  }
  EXPECT_EQ(lines[1], "ReadDir /" + path +
                          "/: path longer than 131072 bytes; a folder may list itself under "
                          "another name");
  EXPECT_EQ(chain.listings(), levels);
}

// Down to the path bound the walk holds, per level, that level's entries and where it is in
// them, and the current path once: memory grows with the depth, not with its square. With
// 63-byte names the bound lies 2048 levels down, where a copy of the path per level came to
// 150 MiB.
TEST(WalkBounds, MemoryGrowsOnlyLinearlyWithTheDepth) {
  const std::string name(63, 'n');
  ChainShare chain(name, 0);
  FakeShare share([&](const RecordedRequest& r) { return chain.answer(r); });
  RunResult run = runToolMeasuringMemory(
      {"-date", "2024_04"}, {{"TJ_WEBDAV", share.baseUrl() + "/dav"}, {"TJ_SECERT", "pw"}},
      std::chrono::seconds(240));
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1);
  auto lines = messages(run.err);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], EndsWith("/: path longer than 131072 bytes; a folder may list itself "
                                 "under another name"));
  EXPECT_EQ(chain.listings(), 2048);
  if (kMemoryBoundsHold) {
    ASSERT_GT(run.peakMemoryKiB, 0);
    EXPECT_LT(run.peakMemoryKiB, 48 * 1024);
  }
}

// Every listing is redirected to a second URL, and that one back: the redirect limit ends
// the send, and the walk ends with the fatal line.
TEST(WalkBounds, RedirectCircleEndsAtTheLimit) {
  FaultShare faults;
  const std::string startUrl = faults.share().baseUrl() + "/dav/" + escapePath(kStart) + "/";
  const std::string otherUrl = faults.share().baseUrl() + "/dav/elsewhere/";
  faults.setFault([&](const RecordedRequest& r) -> std::optional<ScriptedReply> {
    if (r.method == "OPTIONS") return std::nullopt;
    std::string path = sharePath(r);
    if (path == kStart) return ScriptedReply{.status = 307, .headers = {{"Location", otherUrl}}};
    if (path == "elsewhere")
      return ScriptedReply{.status = 307, .headers = {{"Location", startUrl}}};
    return std::nullopt;
  });
  RunResult run = faults.run();
  EXPECT_EQ(run.exitCode, 1);
  auto lines = messages(run.err);
  ASSERT_EQ(lines.size(), 2u);
  // The tenth request, to the second URL, is sent back to the first one once more.
  EXPECT_EQ(lines[1],
            "ReadDir /" + kStart + "/: Propfind \"" + startUrl + "\": stopped after 10 redirects");
  int propfinds = 0;
  for (const auto& r : faults.share().requests()) propfinds += r.method == "PROPFIND";
  EXPECT_EQ(propfinds, 10);
  faults.expectEveryFileOnceUnderItsOldOrNewName();
  EXPECT_TRUE(faults.moved().empty());
}

}  // namespace
}  // namespace tj::test
