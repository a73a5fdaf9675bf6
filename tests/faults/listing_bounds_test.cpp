// Listings that pad one entry, or one piece of XML, to megabytes: the tool's memory stays
// within a fixed bound, the entry or the rest of the listing is given up with a line that
// says so, and the walk goes on with what it could read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_share.h"
#include "memory_bounds.h"
#include "run_tool.h"
#include "sample_tree.h"

namespace tj::test {
namespace {

const std::string kStart(kStartFolder);

std::string response(const std::string& href, bool folder) {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype>" +
         (folder ? "<D:collection/>" : "") +
         "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
         "</D:response>";
}

TEST(ListingBounds, AnOversizedEntryOrTokenCostsAFixedAmountOfMemory) {
  const std::string huge(10 << 20, 'x');
  std::string attributes;
  for (int i = 0; attributes.size() < huge.size(); ++i) {
    attributes += " a" + std::to_string(i) + "=\"\"";
  }
  std::string nesting;
  while (nesting.size() < huge.size()) nesting += "<D:x>";
  const std::string hugeHref = "2024_04_" + huge + ".txt";
  const std::string warning = "Warning: listing of /" + kStart + "/ ";
  struct Case {
    std::string name;
    std::string padding;  // after the folder's own record and a file of the period
    std::string line;     // what the tool says about it
  } cases[] = {
      {"10 MB href", response(hugeHref, false) + "</D:multistatus>",
       warning + "leaves out entry \"" + hugeHref.substr(0, 200) +
           "...\": its part of the listing is larger than 1048576 bytes"},
      {"10 MB start tag", "<D:response" + attributes,
       warning + "broken off after 1 entries: an XML token longer than 262144 bytes (line 1)"},
      {"10 MB of nested elements", nesting,
       warning + "broken off after 1 entries: elements nested deeper than 256 levels (line 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string listing = "<D:multistatus xmlns:D=\"DAV:\">" + response("./", true) +
                                response("2024_04_01.txt", false) + c.padding;
    FakeShare share([&](const RecordedRequest& r) {
      if (r.method == "OPTIONS") return ScriptedReply::withStatus(200);
      if (r.method == "PROPFIND") return ScriptedReply::withStatus(207, listing);
      if (r.method == "GET" && r.target.ends_with("/2024_04_01.txt")) {
        return ScriptedReply::withStatus(200, "文件上传成功！");
      }
      return ScriptedReply::withStatus(404);
    });
    RunResult run = runToolMeasuringMemory(
        {"-date", "2024_04"}, {{"TJ_WEBDAV", share.baseUrl() + "/dav"}, {"TJ_SECERT", "pw"}});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_LT(run.err.size(), 4096u);  // no line shows the padding whole
    auto lines = messages(run.err);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], c.line);
    EXPECT_EQ(lines[2], kStart + "/2024_04_01.txt");
    EXPECT_EQ(lines[3], totalsLine(1, 0));
    if (kMemoryBoundsHold) {
      ASSERT_GT(run.peakMemoryKiB, 0);
      EXPECT_LT(run.peakMemoryKiB, 32 * 1024);
    }
  }
}

}  // namespace
}  // namespace tj::test
