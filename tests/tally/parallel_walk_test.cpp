// The walk with several requests in flight against the walk one request at a time, on the same
// share: the same lines in the same order, the same counts or the same failure, and the same
// share afterwards, file for file and byte for byte. The share answers each request after a
// short random delay, so that work run ahead finishes in many different orders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "captured_console.h"
#include "fake_dav_tree.h"
#include "fake_share.h"
#include "sample_tree.h"
#include "tally/walk.h"

namespace tj::tally {
namespace {

using test::FakeDavTree;
using test::FakeShare;
using test::RecordedRequest;
using test::ScriptedReply;

const std::string kStart(test::kStartFolder);
const std::string kOk(test::kSuccessMarker);
const std::string kSkip(test::kFilteredMarker);

std::string at(const std::string& rest) {
  return kStart + "/" + rest;
}

struct Case {
  std::string name;
  std::function<void(FakeDavTree&)> build;
  // Answers chosen requests in place of the share; the decoded share path and the method.
  std::function<std::optional<ScriptedReply>(const std::string& method, const std::string& path)>
      fault = nullptr;
  bool closeEveryConnection = false;
  // The share lists a moved entry after the entries its new folder held already.
  bool listsInArrivalOrder = false;
  // The share names an entry whatever the case of its letters, as a Windows share does.
  bool ignoresCase = false;
};

struct Outcome {
  std::vector<std::string> lines;
  std::vector<std::string> changes;          // the requests that change the share: MOVE, MKCOL
  std::string result;                        // the counts, or the failure's text
  std::map<std::string, std::string> share;  // every path after the run, with a file's content
  int connections = 0;

  bool operator==(const Outcome& other) const {
    return lines == other.lines && result == other.result && share == other.share;
  }
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "result " << o.result << "\n";
  for (const auto& line : o.lines) *out << "  " << line << "\n";
}

std::string sharePathOf(const RecordedRequest& r) {
  std::string path = test::decodePercent(r.path());
  const std::string root = "/dav/";
  if (path.starts_with(root)) path.erase(0, root.size());
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// Every path of the share, with a file's content.
std::map<std::string, std::string> shareOf(const FakeDavTree& tree) {
  std::map<std::string, std::string> share;
  for (const std::string& path : tree.listPaths())
    share[path] = tree.content(path).value_or("(folder)");
  return share;
}

Outcome walkOnce(const Case& c, WalkOptions options, unsigned seed) {
  FakeDavTree tree;
  c.build(tree);
  if (c.listsInArrivalOrder) tree.listInArrivalOrder();
  if (c.ignoresCase) tree.ignoreCase();
  std::mutex lock;
  std::mt19937 random(seed);
  FakeShare share([&](const RecordedRequest& r) {
    int delayMicroseconds = 0;
    {
      std::lock_guard guard(lock);
      delayMicroseconds = std::uniform_int_distribution<int>(0, 3000)(random);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
    std::optional<ScriptedReply> reply;
    if (c.fault) reply = c.fault(r.method, sharePathOf(r));
    ScriptedReply answer = reply ? *reply : tree.handle(r);
    if (c.closeEveryConnection) answer.fault = ScriptedReply::Fault::CloseAfter;
    return answer;
  });
  test::CapturedConsole console;
  webdav::DavClient client(share.baseUrl() + "/dav", "", "");
  (void)client.probeCredentials();
  Result<Counts> counts = walkStartFolder(client, kStart, "2024_04", options);

  Outcome outcome;
  outcome.lines = console.messages();
  outcome.result = counts ? std::to_string(counts->success) + " " + std::to_string(counts->filtered)
                          : errorText(counts.error());
  outcome.share = shareOf(tree);
  outcome.connections = share.connectionCount();
  for (const RecordedRequest& r : share.requests()) {
    if (r.method == "MOVE" || r.method == "MKCOL") outcome.changes.push_back(r.method);
  }
  return outcome;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"sample tree", [](FakeDavTree& t) { test::SampleTree::standard().addTo(t); }});
  all.push_back({"a .txt listed before the .log moved onto it", [](FakeDavTree& t) {
                   t.addFile(at("a/2024_04_01.txt"), kOk + "txt");
                   t.addFile(at("a/2024_04_01.log"), kSkip + kSkip + "log");
                   t.addFile(at("a/2024_04_02.log"), kOk);
                 }});
  all.push_back({"a .log listed before the .txt it overwrites", [](FakeDavTree& t) {
                   t.addFile(at("a/2024_04_01.log"), kSkip + "log");
                   t.addFile(at("a/2024_04_01.txt"), kOk + kOk + "txt");
                   t.addFile(at("2024_04_09.txt"), kOk);
                   t.addFile(at("2024_04_09.log"), kSkip);
                 }});
  all.push_back({"a .log folder moved into the .txt folder listed later", [](FakeDavTree& t) {
                   t.addFile(at("logs.log.d/2024_04_01.txt"), kOk);
                   t.addFile(at("logs.log.d/2024_04_02.log"), kSkip);
                   t.addFile(at("logs.log.d/2024_03_01.log"), kOk);
                   t.addFile(at("logs.txt.d/2024_04_03.txt"), kOk + kSkip);
                   t.addFile(at("zz/2024_04_04.log"), kOk);
                 }});
  // A move onto a folder replaces it: the walk then fails to list it.
  all.push_back({"a .log moved onto the folder listed later", [](FakeDavTree& t) {
                   t.addFile(at("2024_04_q.log"), kOk + "q");
                   t.addFile(at("2024_04_q.txt/2024_04_in1.txt"), kSkip);
                   t.addFile(at("2024_04_q.txt/sub/2024_04_in2.log"), kOk);
                 }});
  all.push_back({"a folder listed before the .log moved onto it", [](FakeDavTree& t) {
                   for (int i = 0; i < 6; ++i) {
                     t.addFile(at("2024_04_q.txt/2024_04_in" + std::to_string(i) + ".txt"), kSkip);
                   }
                   t.addFile(at("2024_04_q.txt/sub/2024_04_in9.log"), kOk);
                   t.addFile(at("2024_04_q.log"), kOk + "q");
                 }});
  all.push_back({"moves into a .txt folder listed later, on a share listing them in arrival order",
                 [](FakeDavTree& t) {
                   for (int i = 1; i <= 8; ++i) {
                     t.addFile(at("x.log/2024_04_" + std::to_string(i) + ".log"), kOk);
                   }
                   t.addFile(at("x.log/a/2024_04_a.log"), kSkip);
                   t.addFile(at("x.log/b/2024_04_b.log"), kSkip);
                   t.addFile(at("x.txt/2024_04_0.txt"), kOk + kSkip);
                 },
                 nullptr, false, true});
  all.push_back({"two names that move onto one", [](FakeDavTree& t) {
                   t.addFile(at("b/2024_04.log.txt"), kOk + "first");
                   t.addFile(at("b/2024_04.txt.log"), kSkip + "second");
                   t.addFile(at("b/2024_04.txt.txt"), "third");
                 }});
  all.push_back({"many moves in one folder, folders between", [](FakeDavTree& t) {
                   for (int i = 0; i < 40; ++i) {
                     std::string n = std::to_string(100 + i);
                     t.addFile(at("m/2024_04_" + n + ".log"), i % 3 ? kOk : kSkip);
                     if (i % 10 == 5) t.addFile(at("m/sub" + n + "/2024_04_x.log"), kOk + kOk);
                     if (i % 7 == 0) t.addFile(at("m/2024_04_" + n + ".txt"), kSkip);
                   }
                 }});
  all.push_back(
      {"a listing failing in the middle",
       [](FakeDavTree& t) {
         for (const char* f : {"a", "b", "c", "d"}) {
           t.addFile(at(std::string(f) + "/2024_04_1.log"), kOk);
           t.addFile(at(std::string(f) + "/x/2024_04_2.log"), kSkip);
           t.addFile(at(std::string(f) + "/2024_04_3.txt"), kOk);
         }
         t.addFile(at("2024_04_top.log"), kOk);
       },
       [](const std::string& method, const std::string& path) -> std::optional<ScriptedReply> {
         if (method == "PROPFIND" && path == at("b/x")) return ScriptedReply::withStatus(500);
         return std::nullopt;
       }});
  all.push_back(
      {"reads and moves that fail",
       [](FakeDavTree& t) {
         for (int i = 0; i < 12; ++i) {
           t.addFile(at("r/2024_04_" + std::to_string(i) + (i % 2 ? ".log" : ".txt")), kOk);
         }
       },
       [](const std::string& method, const std::string& path) -> std::optional<ScriptedReply> {
         if (method == "GET" && path == at("r/2024_04_4.txt"))
           return ScriptedReply::withStatus(404);
         if (method == "MOVE" && path == at("r/2024_04_7.log"))
           return ScriptedReply::withStatus(423);
         if (method == "MOVE" && path == at("r/2024_04_9.log")) {
           return ScriptedReply::withStatus(207, "<multistatus>9</multistatus>");
         }
         return std::nullopt;
       }});
  // Moves answered late, so that what may run ahead of them does.
  const auto slowMoves = [](const std::string& method,
                            const std::string&) -> std::optional<ScriptedReply> {
    if (method == "MOVE") std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::nullopt;
  };
  all.push_back({"a .log moved onto a .txt named in other case, on a share that ignores case",
                 [](FakeDavTree& t) {
                   t.addFile(at("a/2024_04_X.log"), kOk + "log");
                   t.addFile(at("a/2024_04_x.txt"), kSkip + "txt");
                 },
                 slowMoves, false, false, true});
  all.push_back({"a move into the folder listed later in other case, on a share that ignores case",
                 [](FakeDavTree& t) {
                   t.addFile(at("a/X.log/2024_04_1.log"), kOk);
                   t.addFile(at("a/x.txt/2024_04_0.txt"), kSkip);
                 },
                 slowMoves, false, false, true});
  all.push_back({"a share that closes every connection after its reply",
                 [](FakeDavTree& t) { test::SampleTree::standard().addTo(t); }, nullptr, true});
  return all;
}

TEST(ParallelWalk, EveryOutcomeIsTheOneOfTheWalkOneRequestAtATime) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Outcome sequential = walkOnce(c, {.parallel = 1}, 1);
    EXPECT_EQ(sequential.connections, c.closeEveryConnection ? sequential.connections : 1);
    for (unsigned seed = 1; seed <= 4; ++seed) {
      for (int parallel : {2, 8}) {
        SCOPED_TRACE("parallel " + std::to_string(parallel) + ", seed " + std::to_string(seed));
        const Outcome ahead = walkOnce(c, {.parallel = parallel}, seed);
        EXPECT_EQ(ahead, sequential);
        if (!c.closeEveryConnection) {
          EXPECT_LE(ahead.connections, parallel);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tj::tally

namespace tj::tally {
namespace {

// A trial run prints the lines and counts of a real run and sends no request that changes the
// share, one request at a time or several.
TEST(DryRun, GivesTheRealRunsLinesAndCountsAndLeavesTheShareAsItWas) {
  for (const Case& c : cases()) {
    // A fault on a move would make the real run's lines differ; so do moves into a folder the
    // walk lists later, which a trial run lists as it is.
    if (c.fault || c.name.find("folder listed later") != std::string::npos) continue;
    SCOPED_TRACE(c.name);
    FakeDavTree asBuilt;
    c.build(asBuilt);
    const Outcome real = walkOnce(c, {.parallel = 1}, 1);
    for (int parallel : {1, 8}) {
      SCOPED_TRACE("parallel " + std::to_string(parallel));
      const Outcome trial = walkOnce(c, {.parallel = parallel, .dryRun = true}, 2);
      EXPECT_EQ(trial.lines, real.lines);
      EXPECT_EQ(trial.result, real.result);
      EXPECT_TRUE(trial.changes.empty());
      EXPECT_EQ(trial.share, shareOf(asBuilt));
    }
  }
}

}  // namespace
}  // namespace tj::tally
