// Shares on which the work started ahead of the walk, with several requests in flight, could
// grow without end: a folder that lists itself under another name, and folders of many
// entries side by side. The run with requests in flight gives the lines of the run one request
// at a time, sends few requests more, and its peak memory stays within twice that run's plus
// 16 MiB.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "fault_share.h"
#include "memory_bounds.h"

namespace tj::test {
namespace {

const std::string kStart(kStartFolder);

// The most requests that may be sent ahead of the walk and never used by it: eight pieces of
// work per request in flight.
constexpr int kWorkAheadPerRequest = 8;

std::string responseXml(const std::string& href, bool folder) {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype>" +
         (folder ? "<D:collection/>" : "") +
         "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
         "</D:response>";
}

ScriptedReply multistatus(const std::string& responses) {
  return {.status = 207,
          .headers = {{"Content-Type", "application/xml; charset=utf-8"}},
          .body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">" +
                  responseXml("./", true) + responses + "</D:multistatus>"};
}

struct WalkRun {
  RunResult result;
  std::vector<std::string> lines;
  int listings = 0;
  int reads = 0;
};

WalkRun runAgainst(FakeShare::Handler answer, int parallel) {
  std::atomic<int> listings = 0;
  std::atomic<int> reads = 0;
  FakeShare share([&](const RecordedRequest& r) {
    if (r.method == "PROPFIND") ++listings;
    if (r.method == "GET") ++reads;
    return answer(r);
  });
  WalkRun run;
  run.result = runToolMeasuringMemory({"-date", "2024_04"},
                                      {{"TJ_WEBDAV", share.baseUrl() + "/dav"},
                                       {"TJ_SECERT", "pw"},
                                       {"TJ_PARALLEL", std::to_string(parallel)}},
                                      std::chrono::seconds(240));
  run.lines = messages(run.result.err);
  run.listings = listings;
  run.reads = reads;
  return run;
}

void expectMemoryWithinTwiceOneAtATime(const WalkRun& ahead, const WalkRun& alone) {
  if (!kMemoryBoundsHold) return;
  ASSERT_GT(alone.result.peakMemoryKiB, 0);
  ASSERT_GT(ahead.result.peakMemoryKiB, 0);
  EXPECT_LE(ahead.result.peakMemoryKiB, 2 * alone.result.peakMemoryKiB + 16 * 1024)
      << "one at a time: " << alone.result.peakMemoryKiB << " KiB";
}

// Every folder lists itself under the name `name`, and a file of the period after it: the walk
// goes down until the path is too long to be real and ends there, before any file. Work run
// ahead of it reads the files it would come back to; of those, only as many are read as may be
// ahead of the walk.
TEST(LookAheadBounds, AFolderListingItselfCostsWhatItCostsOneRequestAtATime) {
  for (size_t length : {63, 255}) {
    const std::string name(length, 'd');
    SCOPED_TRACE(std::to_string(length) + "-byte names");
    auto answer = [&](const RecordedRequest& r) {
      if (r.method == "OPTIONS") return ScriptedReply{.status = 200, .headers = {{"DAV", "1, 2"}}};
      if (r.method == "GET") return ScriptedReply::withStatus(200, "文件上传成功！");
      if (r.method != "PROPFIND") return ScriptedReply::withStatus(404);
      return multistatus(responseXml(name + "/", true) + responseXml("2024_04.txt", false));
    };
    std::string path = kStart;
    int levels = 0;
    while (path.size() <= 128 * 1024) {
      path += "/" + name;
      ++levels;
    }
    const std::string pathBound =
        "ReadDir /" + path +
        "/: path longer than 131072 bytes; a folder may list itself under another name";

    const WalkRun alone = runAgainst(answer, 1);
    ASSERT_FALSE(alone.result.timedOut);
    EXPECT_EQ(alone.result.exitCode, 1);
    EXPECT_THAT(alone.lines, testing::ElementsAre(testing::_, pathBound));
    EXPECT_EQ(alone.listings, levels);
    EXPECT_EQ(alone.reads, 0);

    for (int parallel : {8, 32}) {
      SCOPED_TRACE("parallel " + std::to_string(parallel));
      const WalkRun ahead = runAgainst(answer, parallel);
      ASSERT_FALSE(ahead.result.timedOut);
      EXPECT_EQ(ahead.result.exitCode, 1);
      EXPECT_EQ(ahead.lines, alone.lines);
      EXPECT_EQ(ahead.listings, levels);
      EXPECT_LE(ahead.reads, kWorkAheadPerRequest * parallel);
      expectMemoryWithinTwiceOneAtATime(ahead, alone);
    }
  }
}

// The start folder holds folders of many files outside the period: one at a time the walk
// holds one of their listings at once; with requests in flight it may hold a few more, not all.
TEST(LookAheadBounds, FoldersOfManyEntriesAreNotAllListedAtOnce) {
  constexpr int kFolders = 32;
  constexpr int kEntries = 20000;
  std::string folders;
  for (int i = 0; i < kFolders; ++i) folders += responseXml(std::to_string(i) + "/", true);
  const ScriptedReply top = multistatus(folders);
  std::string files;
  for (int i = 0; i < kEntries; ++i) {
    files += "<D:response><D:href>outside-the-period-" + std::to_string(i) +
             "</D:href><D:propstat><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
  }
  const ScriptedReply full = multistatus(files);
  auto answer = [&](const RecordedRequest& r) {
    if (r.method == "OPTIONS") return ScriptedReply::withStatus(200);
    if (r.method != "PROPFIND") return ScriptedReply::withStatus(404);
    return sharePath(r) == kStart ? top : full;
  };
  const WalkRun alone = runAgainst(answer, 1);
  ASSERT_FALSE(alone.result.timedOut);
  EXPECT_EQ(alone.result.exitCode, 0);
  EXPECT_THAT(alone.lines, testing::ElementsAre(testing::_, totalsLine(0, 0)));
  const WalkRun ahead = runAgainst(answer, 32);
  ASSERT_FALSE(ahead.result.timedOut);
  EXPECT_EQ(ahead.result.exitCode, 0);
  EXPECT_EQ(ahead.lines, alone.lines);
  EXPECT_EQ(ahead.listings, kFolders + 1);
  expectMemoryWithinTwiceOneAtATime(ahead, alone);
}

}  // namespace
}  // namespace tj::test
