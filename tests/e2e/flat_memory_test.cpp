// Memory stays flat in file size: a selected file whose small gzip-coded body decodes to far
// more text than the tool may hold is counted whole, while the tool's peak memory stays
// within a bound of what a run over a small file takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_dav_tree.h"
#include "fake_share.h"
#include "gzip_bytes.h"
#include "run_tool.h"
#include "sample_tree.h"

namespace tj::test {
namespace {

const std::string kStart(kStartFolder);
constexpr const char* kSuccess = "2024/04/01 08:00:01 img.jpg 文件上传成功！\n";
constexpr const char* kFiltered = "2024/04/01 08:00:02 doc.pdf 已经上传过，过滤\n";

// `head`, then `fillBytes` line feeds, then `tail`, as one gzip member, coded a piece at a time
// so that the decoded text is never held here.
std::string gzippedFill(std::string_view head, size_t fillBytes, std::string_view tail) {
  GzipWriter writer;
  const std::string block(1 << 20, '\n');
  writer.add(head);
  for (size_t left = fillBytes; left > 0; left -= std::min(left, block.size())) {
    writer.add(std::string_view(block).substr(0, std::min(left, block.size())));
  }
  writer.add(tail);
  return writer.finish();
}

// One selected file whose GET is answered with `coded`, gzip-coded.
RunResult countCodedFile(const std::string& coded) {
  FakeDavTree tree;
  const std::string file = kStart + "/2024_04_全月.txt";
  tree.addFile(file, "");  // listed; its content comes below
  tree.setOverride([&](const RecordedRequest& r) -> std::optional<ScriptedReply> {
    if (r.method != "GET") return std::nullopt;
    return ScriptedReply{.headers = {{"Content-Encoding", "gzip"}}, .body = coded};
  });
  FakeShare share(tree.handler());
  return runToolMeasuringMemory({"-date", "2024_04"}, {{"TJ_WEBDAV", share.baseUrl() + "/dav"}});
}

TEST(FlatMemory, AGzipBombIsCountedWithoutHoldingItsText) {
  // 256 MiB of text coded into about 256 KiB; a tool that held the decoded text would grow
  // by that much, while reading it in pieces costs nothing that grows with it.
  constexpr size_t kFill = size_t{256} << 20;
  constexpr long kAllowedGrowthKiB = 48 * 1024;
  const std::string totals = kStart + " 上传成功数量为： 1 失败数量为： 1";

  RunResult small = countCodedFile(gzippedFill(kSuccess, 1, kFiltered));
  ASSERT_EQ(small.exitCode, 0) << small.err;
  ASSERT_EQ(messages(small.err).back(), totals);

  const std::string bomb = gzippedFill(kSuccess, kFill, kFiltered);
  ASSERT_LT(bomb.size(), kFill / 500) << "the text is not coded tightly enough to tell";
  RunResult large = countCodedFile(bomb);
  ASSERT_EQ(large.exitCode, 0) << large.err;
  // Both markers counted: the whole body was decoded, the second marker at its very end.
  EXPECT_EQ(messages(large.err).back(), totals);
  ASSERT_GT(small.peakMemoryKiB, 0);
  EXPECT_LT(large.peakMemoryKiB, small.peakMemoryKiB + kAllowedGrowthKiB)
      << "peak memory " << large.peakMemoryKiB << " KiB over a file of " << (kFill >> 20)
      << " MiB decoded, " << small.peakMemoryKiB << " KiB over a small one";
}

}  // namespace
}  // namespace tj::test
