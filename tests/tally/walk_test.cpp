// The walk over an in-memory share: order of listings, moves, reads and printed lines.
#include "tally/walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "auth/auth_negotiator.h"
#include "captured_console.h"
#include "fake_dav_tree.h"
#include "fake_share.h"

namespace tj::tally {
namespace {

using test::CapturedConsole;
using test::FakeDavTree;
using test::FakeShare;
using test::RecordedRequest;

constexpr const char* kStart = "云盘管理/日志/机电学院";
const std::string kOk = "文件上传成功！";
const std::string kSkip = "已经上传过，过滤";

class Walk : public testing::Test {
 protected:
  Result<Counts> walk(const std::string& period = "2024_04") {
    webdav::DavClient client(share_.baseUrl() + "/dav", "", "");
    (void)client.probeCredentials();
    return walkStartFolder(client, kStart, period);
  }
  std::vector<std::string> requestLines() const {
    std::vector<std::string> out;
    for (const RecordedRequest& r : share_.requests()) {
      out.push_back(r.method + " " + test::decodePercent(r.target));
    }
    return out;
  }
  std::string at(const std::string& rest) const { return std::string(kStart) + "/" + rest; }

  FakeDavTree tree_;
  FakeShare share_{tree_.handler()};
  CapturedConsole console_;
};

TEST_F(Walk, EmptyStartFolderListsOnceAndCountsNothing) {
  tree_.addFolder(kStart);
  auto counts = walk();
  ASSERT_TRUE(counts) << errorText(counts.error());
  EXPECT_EQ(counts->success, 0);
  EXPECT_EQ(counts->filtered, 0);
  EXPECT_EQ(requestLines(), (std::vector<std::string>{"OPTIONS /dav/", "OPTIONS /dav/",
                                                      "PROPFIND /dav/" + at("")}));
  EXPECT_TRUE(console_.messages().empty());
}

TEST_F(Walk, TopLevelPrintsAfterRenamingAndBelowBeforeRenaming) {
  tree_.addFile(at("2024_04_01.log"), kOk + kOk + kSkip);
  tree_.addFile(at("2024_03_01.log"), kOk);  // outside the period: untouched
  tree_.addFile(at("sub/2024_04_02.log"), kSkip);
  tree_.addFile(at("sub/deeper/2024_04_03.txt"), kOk);
  tree_.addFile(at("sub/2024_04_01.LOG"), kOk);  // endings match by exact bytes

  auto counts = walk();
  ASSERT_TRUE(counts) << errorText(counts.error());
  EXPECT_EQ(counts->success, 4);
  EXPECT_EQ(counts->filtered, 2);
  EXPECT_EQ(console_.messages(),
            (std::vector<std::string>{at("2024_04_01.txt"), at("sub/2024_04_02.log"),
                                      at("sub/deeper/2024_04_03.txt"), at("sub/2024_04_01.LOG")}));
  EXPECT_TRUE(tree_.exists(at("2024_04_01.txt")));
  EXPECT_TRUE(tree_.exists(at("2024_03_01.log")));
  EXPECT_TRUE(tree_.exists(at("sub/2024_04_02.txt")));
  EXPECT_TRUE(tree_.exists(at("sub/2024_04_01.LOG")));
}

// A .log beside its .txt twin: the order of the listing decides what is counted.
TEST_F(Walk, LogAndTxtTwinsBelowStartFolder) {
  tree_.addFile(at("a/2024_04_01.log"), kOk);
  tree_.addFile(at("a/2024_04_01.txt"), kSkip + kSkip);
  tree_.addFile(at("b/2024_04_01.txt"), kSkip + kSkip);
  tree_.addFile(at("b/2024_04_01.log"), kOk);

  auto counts = walk();
  ASSERT_TRUE(counts);
  // a: the .log moves over the .txt, which is read once holding the former .log content.
  // b: the .txt is read first, then the .log moves over it and is not read.
  EXPECT_EQ(counts->success, 1);
  EXPECT_EQ(counts->filtered, 2);
  EXPECT_EQ(console_.messages(),
            (std::vector<std::string>{at("a/2024_04_01.log"), at("a/2024_04_01.txt"),
                                      at("b/2024_04_01.txt"), at("b/2024_04_01.log")}));
  EXPECT_EQ(tree_.content(at("a/2024_04_01.txt")), kOk);
  EXPECT_EQ(tree_.content(at("b/2024_04_01.txt")), kOk);
  EXPECT_FALSE(tree_.exists(at("a/2024_04_01.log")));
}

TEST_F(Walk, TwinsInStartFolderPrintOneLine) {
  tree_.addFile(at("2024_04_01.log"), kOk);
  tree_.addFile(at("2024_04_01.txt"), kSkip);
  auto counts = walk();
  ASSERT_TRUE(counts);
  EXPECT_EQ(console_.messages(), (std::vector<std::string>{at("2024_04_01.txt")}));
  EXPECT_EQ(counts->success, 1);
  EXPECT_EQ(counts->filtered, 0);
}

TEST_F(Walk, RenamingCoversFolderNamesAndInnerLog) {
  tree_.addFile(at("logs.log.d/2024_04_01.txt"), kOk);
  tree_.addFile(at("logs.log.d/2024_03_01.txt"), kOk);
  tree_.addFile(at("x/2024_04_01.logger.txt"), kSkip);
  auto counts = walk();
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->success, 1);
  EXPECT_EQ(counts->filtered, 1);
  EXPECT_TRUE(tree_.exists(at("logs.txt.d/2024_04_01.txt")));  // folder made by the move
  EXPECT_TRUE(tree_.exists(at("logs.log.d/2024_03_01.txt")));
  EXPECT_TRUE(tree_.exists(at("x/2024_04_01.txtger.txt")));
}

TEST_F(Walk, PeriodInFolderNameSelectsEveryFileBelow) {
  tree_.addFile(at("2024_04/a.txt"), kOk);
  tree_.addFile(at("2024_04/deep/b.txt"), kOk);
  tree_.addFile(at("other/c.txt"), kOk);
  auto counts = walk();
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->success, 2);
}

TEST_F(Walk, FailedReadAndMovePrintTheirErrorAndTheWalkGoesOn) {
  tree_.addFile(at("a/2024_04_01.txt"), kOk);
  tree_.addFile(at("a/2024_04_02.log"), kOk);
  tree_.addFile(at("a/2024_04_03.txt"), kOk);
  tree_.setOverride([](const RecordedRequest& r) -> std::optional<test::ScriptedReply> {
    std::string path = test::decodePercent(r.path());
    if (r.method == "GET" && path.ends_with("2024_04_01.txt")) {
      return test::ScriptedReply::withStatus(404);
    }
    if (r.method == "MOVE" && path.ends_with("2024_04_02.log")) {
      return test::ScriptedReply::withStatus(403);
    }
    return std::nullopt;
  });
  auto counts = walk();
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->success, 1);
  EXPECT_EQ(console_.messages(),
            (std::vector<std::string>{
                at("a/2024_04_01.txt"), "ReadFile " + at("a/2024_04_01.txt") + ": 404",
                at("a/2024_04_02.log"), "MOVE " + at("a/2024_04_02.log") + ": 403",
                "ReadFile " + at("a/2024_04_02.txt") + ": 404", at("a/2024_04_03.txt")}));
}

TEST_F(Walk, MultiStatusMovePrintsOnlyItsOwnLine) {
  tree_.addFile(at("a/2024_04_01.log"), kOk);
  tree_.setOverride([](const RecordedRequest& r) -> std::optional<test::ScriptedReply> {
    if (r.method == "MOVE") return test::ScriptedReply::withStatus(207, "<m/>");
    return std::nullopt;
  });
  auto counts = walk();
  ASSERT_TRUE(counts);
  auto lines = console_.messages();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "TODO handle MOVE - " + at("a/2024_04_01.log") + " multistatus result <m/>");
  EXPECT_EQ(lines[2], "ReadFile " + at("a/2024_04_01.txt") + ": 404");
}

// The report is shown as the share gave it, on one line that the format's own line feed ends;
// a long report is cut.
TEST_F(Walk, MultiStatusReportIsShownAsTheShareGaveIt) {
  std::string report = "<a>\r\n\x1b[2Kline</a>\n";
  tree_.addFile(at("a/2024_04_x.log"), kOk);
  tree_.setOverride([&](const RecordedRequest& r) -> std::optional<test::ScriptedReply> {
    if (r.method == "MOVE") return test::ScriptedReply::withStatus(207, report);
    return std::nullopt;
  });
  ASSERT_TRUE(walk());
  std::string text = console_.text();
  // One line: the report's line ends and escape byte are shown escaped; the only line feed
  // is the line's own.
  EXPECT_THAT(text, testing::HasSubstr(" TODO handle MOVE - " + at("a/2024_04_x.log") +
                                       R"( multistatus result <a>\r\n\x1b[2Kline</a>\n)"
                                       "\n"));
  // The path, the report, then the read of the new name, which the move did not make.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

  report = std::string(200 * 1024, 'y');
  console_.clear();
  ASSERT_TRUE(walk());
  std::string shown = console_.text();
  EXPECT_THAT(shown, testing::HasSubstr("result " + std::string(64 * 1024, 'y') + "...[cut]\n"));
  EXPECT_LT(shown.size(), 64 * 1024 + 400);
}

TEST_F(Walk, FailedListingBelowStopsTheWalk) {
  tree_.addFile(at("a/2024_04_01.txt"), kOk);
  tree_.addFile(at("b/2024_04_01.txt"), kOk);
  tree_.setOverride([](const RecordedRequest& r) -> std::optional<test::ScriptedReply> {
    if (r.method == "PROPFIND" && test::decodePercent(r.path()).ends_with("/b/")) {
      return test::ScriptedReply::withStatus(403);
    }
    return std::nullopt;
  });
  auto counts = walk();
  ASSERT_FALSE(counts);
  EXPECT_EQ(errorText(counts.error()), "PROPFIND /" + at("b/") + ": 403");
  EXPECT_EQ(console_.messages(), (std::vector<std::string>{at("a/2024_04_01.txt")}));
}

// A folder that names itself "." or ".." would be walked again and again.
TEST_F(Walk, DotFoldersAreNotEntered) {
  tree_.addFile(at("a/2024_04_01.txt"), kOk);
  tree_.setOverride([](const RecordedRequest& r) -> std::optional<test::ScriptedReply> {
    if (r.method != "PROPFIND" || !test::decodePercent(r.path()).ends_with("/a/")) {
      return std::nullopt;
    }
    auto response = [](const std::string& href, bool folder) {
      return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:resourcetype>" +
             (folder ? "<d:collection/>" : "") +
             "</d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
             "</d:response>";
    };
    return test::ScriptedReply::withStatus(
        207, "<d:multistatus xmlns:d=\"DAV:\">" + response(r.path(), true) +
                 response(r.path() + "./", true) + response(r.path() + "../", true) +
                 response(r.path() + "2024_04_01.txt", false) + "</d:multistatus>");
  });
  auto counts = walk();
  ASSERT_TRUE(counts) << errorText(counts.error());
  EXPECT_EQ(counts->success, 1);
  int listings = 0;
  for (const auto& line : requestLines()) listings += line.starts_with("PROPFIND");
  EXPECT_EQ(listings, 2);
}

// An href that cannot be decoded gives the entry its display name, which need not be one
// path component: such entries are passed over, so nothing outside the folder is touched.
TEST_F(Walk, EntriesWhoseNameIsNotOneComponentArePassedOver) {
  tree_.addFile(at("a/2024_04_01.txt"), kOk);
  tree_.addFile("2024_04_outside.log", kOk);
  tree_.setOverride([](const RecordedRequest& r) -> std::optional<test::ScriptedReply> {
    if (r.method != "PROPFIND" || !test::decodePercent(r.path()).ends_with("/a/")) {
      return std::nullopt;
    }
    auto response = [](const std::string& href, const std::string& name, bool folder) {
      return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:displayname>" + name +
             "</d:displayname><d:resourcetype>" + (folder ? "<d:collection/>" : "") +
             "</d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
             "</d:response>";
    };
    const std::string bad = r.path() + "%zz";
    return test::ScriptedReply::withStatus(
        207, "<d:multistatus xmlns:d=\"DAV:\">" + response(r.path(), "a", true) +
                 response(bad, "", true) + response(bad, "", false) +
                 response(bad, "../../../..", true) +
                 response(bad, "../../../../2024_04_outside.log", false) +
                 response(bad, "b/2024_04_02.log", false) +
                 response(r.path() + "2024_04_01.txt", "2024_04_01.txt", false) +
                 "</d:multistatus>");
  });
  auto counts = walk();
  ASSERT_TRUE(counts) << errorText(counts.error());
  EXPECT_EQ(counts->success, 1);
  EXPECT_EQ(console_.messages(), (std::vector<std::string>{at("a/2024_04_01.txt")}));
  EXPECT_TRUE(tree_.exists("2024_04_outside.log"));
  int listings = 0;
  for (const auto& line : requestLines()) {
    listings += line.starts_with("PROPFIND");
    EXPECT_FALSE(line.starts_with("MOVE")) << line;
  }
  EXPECT_EQ(listings, 2);
}

// A listing that stops being readable part-way keeps the entries before the break, and says
// so on a line of its own, printed right after the listing and before any of its entries is
// looked at; the walk goes on.
TEST_F(Walk, ListingBrokenOffIsSaidAndTheWalkGoesOn) {
  for (const std::string file : {"1", "2", "3", "4"})
    tree_.addFile(at("a/2024_04_0" + file + ".txt"), kOk);
  tree_.addFile(at("b/2024_04_05.txt"), kOk);
  auto response = [](const std::string& href, bool folder) {
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:resourcetype>" +
           (folder ? "<d:collection/>" : "") +
           "</d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
           "</d:response>";
  };
  const std::string warning = "Warning: listing of /" + at("a/") + " broken off after ";
  struct Case {
    std::string name;
    std::string declaration;  // before the root element
    std::string tail;         // after the entries 1 and 2
    std::vector<std::string> lines;
    std::int64_t success;
  } cases[] = {
      {"cut part-way",
       "<?xml version=\"1.0\"?>\n",
       "<d:response><d:href>",
       {warning + "2 entries: not well-formed XML (line 2: no element found)",
        at("a/2024_04_01.txt"), at("a/2024_04_02.txt"), at("b/2024_04_05.txt")},
       3},
      {"other encoding",
       "<?xml version=\"1.0\" encoding=\"GBK\"?>\n",
       "</d:multistatus>",
       {warning + "0 entries: it declares encoding GBK", at("b/2024_04_05.txt")},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tree_.setOverride([&](const RecordedRequest& r) -> std::optional<test::ScriptedReply> {
      if (r.method != "PROPFIND" || !test::decodePercent(r.path()).ends_with("/a/")) {
        return std::nullopt;
      }
      return test::ScriptedReply::withStatus(
          207, c.declaration + "<d:multistatus xmlns:d=\"DAV:\">" + response(r.path(), true) +
                   response(r.path() + "2024_04_01.txt", false) +
                   response(r.path() + "2024_04_02.txt", false) + c.tail);
    });
    console_.clear();
    auto counts = walk();
    ASSERT_TRUE(counts) << errorText(counts.error());
    EXPECT_EQ(counts->success, c.success);
    EXPECT_EQ(console_.messages(), c.lines);
  }
}

// Runs `body` on a thread whose stack holds only `bytes`.
void onStackOf(std::size_t bytes, std::function<void()> body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto start = [](void* task) -> void* {
    (*static_cast<std::function<void()>*>(task))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, start, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// 3000 levels on a thread with 512 KiB of stack, half of what a Windows program's main thread
// gets. The walk keeps its own stack of folders and needs under 128 KiB here, most of it for
// the requests; one call per level took over 1 MiB for this tree and overflows the stack.
TEST_F(Walk, DeepTreeIsWalkedWithoutRecursion) {
  std::string path = kStart;
  for (int i = 0; i < 3000; ++i) path += "/d";
  tree_.addFile(path + "/2024_04_01.txt", kOk);
  std::optional<Result<Counts>> counts;
  onStackOf(512 * 1024, [&] { counts = walk(); });
  ASSERT_TRUE(counts);
  ASSERT_TRUE(*counts) << errorText(counts->error());
  EXPECT_EQ((*counts)->success, 1);
}

TEST_F(Walk, SecondRunFindsTheSameTotalsWithoutMoves) {
  tree_.addFile(at("2024_04_01.log"), kOk);
  tree_.addFile(at("s/2024_04_02.log"), kSkip);
  auto first = walk();
  share_.clearRequests();
  auto second = walk();
  ASSERT_TRUE(first && second);
  // One marker of each kind in the tree, found by both runs.
  EXPECT_EQ(first->success, 1);
  EXPECT_EQ(first->filtered, 1);
  EXPECT_EQ(second->success, 1);
  EXPECT_EQ(second->filtered, 1);
  for (const auto& line : requestLines()) EXPECT_FALSE(line.starts_with("MOVE")) << line;
}

}  // namespace
}  // namespace tj::tally
