// Data safety on a real server: the server is stopped part-way through a walk, between the
// tool's requests. Every file must still be there once, under its old or its new name (its
// content, which begins with its own path, tells which file it is); a later run over the
// restarted server finishes the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fault_share.h"
#include "file_text.h"
#include "real_server.h"
#include "renamed_path.h"
#include "required_program.h"
#include "slow_relay.h"
#include "temp_dir.h"
#include "tool_process.h"

namespace tj::test {
namespace {

// The ".log" files of the period in the sample tree: a whole run moves them all.
constexpr int kMoves = 5;

int movesLogged(const RealServer& server) {
  int moves = 0;
  for (const AccessRecord& record : server.accessLog()) moves += record.method == "MOVE";
  return moves;
}

TEST(InterruptedWalk, EveryFileStaysOnceUnderItsOldOrItsNewName) {
  TJ_REQUIRE_INSTALLED(RealServer::available(ServerKind::Nginx), "nginx");
  const SampleTree sample = SampleTree::standard();
  TempDir root;
  sample.writeTo(root.path());
  const ServerOptions options{.kind = ServerKind::Nginx,
                              .root = root.path(),
                              .auth = ServerAuth::Basic,
                              .user = std::string(kUser),
                              .password = std::string(kPassword)};

  std::optional<RealServer> server(std::in_place, options);
  int movesBeforeStop = 0;
  {
    // Each piece the tool sends waits a while, so the server can be stopped between requests.
    SlowRelay relay(server->port(), std::chrono::milliseconds(200));
    // Not asked again (retry_for 0): the run ends on the stopped server instead of waiting
    // for it.
    Environment env{{"TJ_WEBDAV", "http://127.0.0.1:" + std::to_string(relay.port()) + "/dav"},
                    {"TJ_USER", std::string(kUser)},
                    {"TJ_SECERT", std::string(kPassword)},
                    {"TJ_RETRY_FOR", "0"}};
    ToolProcess tool({"-date", "2024_04"}, env);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (movesLogged(*server) < 2 && tool.running() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    movesBeforeStop = movesLogged(*server);
    ASSERT_GE(movesBeforeStop, 2);
    ASSERT_LT(movesBeforeStop, kMoves) << "the walk should be part-way";
    server.reset();  // stopped part-way

    RunResult run = tool.wait(std::chrono::seconds(60));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    // Stopped before its last listing the walk ends on the failed listing's line with status
    // 1; stopped later, its moves and reads fail and it ends on the totals line with status 0.
    const std::vector<std::string> lines = messages(run.err);
    ASSERT_FALSE(lines.empty()) << run.err;
    if (run.exitCode == 1) {
      EXPECT_TRUE(lines.back().starts_with("ReadDir /") || lines.back().starts_with("PROPFIND /"))
          << run.err;
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_TRUE(lines.back().starts_with(std::string(kStartFolder) + " 上传成功数量为： "))
          << run.err;
    }
    expectNoSecret(run);
  }

  // The files moved before the stop (and perhaps the one whose move was under way) are under
  // their new names; every other one is where it was; each name holds the file that belongs
  // there, and there is nothing else.
  int movedFiles = 0;
  std::vector<std::string> expected;
  for (const SampleFile& file : sample.files()) {
    const auto oldPath = root.path() / file.path;
    const auto newPath = root.path() / renamedPath(file.path);
    bool moved = oldPath != newPath && !std::filesystem::exists(oldPath);
    movedFiles += moved;
    const auto& where = moved ? newPath : oldPath;
    expected.push_back(moved ? renamedPath(file.path) : file.path);
    ASSERT_TRUE(std::filesystem::exists(where)) << file.path;
    EXPECT_EQ(fileText(where), file.content()) << file.path;
  }
  EXPECT_GE(movedFiles, movesBeforeStop);
  EXPECT_LT(movedFiles, kMoves);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesBelow(root.path()), expected);

  // The next run over the restarted server moves the rest and counts every file.
  server.emplace(options);
  RunResult again = runTool({"-date", "2024_04"}, {{"TJ_WEBDAV", server->davUrl()},
                                                   {"TJ_USER", std::string(kUser)},
                                                   {"TJ_SECERT", std::string(kPassword)}});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  PeriodOutcome outcome = sample.outcome("2024_04");
  EXPECT_EQ(messages(again.err).back(), outcome.totalsLine);
  EXPECT_EQ(filesBelow(root.path()), outcome.filesAfter);
}

}  // namespace
}  // namespace tj::test
