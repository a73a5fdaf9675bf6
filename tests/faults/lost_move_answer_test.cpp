// A move whose answer is lost may have been made: whole runs against a share that loses the
// answer to the first move of every file, in each way an answer is lost (the connection
// dropped without a byte or after "HTTP/1.1 2", a gateway's 502 or 504), once after making the
// move and once without. Each file is moved exactly once, the run ends as on a share that
// loses nothing, and each loss that the tool can tell shows the line of a look.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fake_dav_tree.h"
#include "fake_share.h"
#include "run_tool.h"
#include "sample_tree.h"
#include "share_log.h"

namespace tj::test {
namespace {

using Fault = ScriptedReply::Fault;
using testing::IsEmpty;

constexpr const char* kPeriod = "2024_04";
// The ".log" files of the period in the sample tree.
constexpr size_t kMoves = 5;

Environment toolEnvironment(const std::string& davUrl, int parallel) {
  return {{"TJ_WEBDAV", davUrl},
          {"TJ_FOLDER", std::string(kStartFolder)},
          {"TJ_PARALLEL", std::to_string(parallel)}};
}

struct Loss {
  const char* name;
  ScriptedReply reply;  // what the share sends instead of the move's answer
  bool made;            // whether the share made the move before it lost the answer
  // Whether each loss must show the line of a look. A connection that ends without a whole
  // status line may be one kept from an earlier request that the share had closed before the
  // move came: when the look finds the file where it was, the tool may send the move again and
  // say nothing, as for any request sent again on a new connection. A move found made is said.
  bool alwaysSaid;
};

void PrintTo(const Loss& loss, std::ostream* out) {
  *out << loss.name;
}

ScriptedReply gatewayError(int status) {
  return {.status = status,
          .headers = {{"Content-Type", "text/html"}},
          .body = "<html><body>" + std::to_string(status) + " from the gateway</body></html>"};
}

const ScriptedReply kDropped = ScriptedReply::withFault(Fault::CloseBeforeHeaders);
const ScriptedReply kCutStatusLine = {.raw = "HTTP/1.1 2", .fault = Fault::CloseAfter};

// A share over the sample tree that loses the answer to the first move of each file.
class LosingShare {
 public:
  explicit LosingShare(const Loss& loss)
      : loss_(loss), share_([this](const RecordedRequest& r) { return answer(r); }) {
    SampleTree::standard().addTo(tree_);
  }
  std::string davUrl() const { return share_.baseUrl() + "/dav"; }
  const ShareLog& log() const { return log_; }
  const FakeDavTree& tree() const { return tree_; }

 private:
  ScriptedReply answer(const RecordedRequest& request) {
    LoggedRequest entry = loggedRequest(request, std::chrono::steady_clock::now());
    bool lose = false;
    if (request.method == "MOVE") {
      std::lock_guard lock(mutex_);
      lose = lostOnce_.insert(entry.path).second;
    }
    ScriptedReply reply;
    if (lose) {
      if (loss_.made) entry.done = isSuccess(tree_.handle(request).status);
      reply = loss_.reply;
      entry.status = reply.fault == Fault::None && !reply.raw ? reply.status : 0;
    } else {
      reply = tree_.handle(request);
      entry.status = reply.status;
      entry.done = isSuccess(reply.status);
    }
    log_.add(std::move(entry));
    return reply;
  }
  static bool isSuccess(int status) { return status >= 200 && status < 300; }

  const Loss loss_;
  FakeDavTree tree_;
  ShareLog log_;
  std::mutex mutex_;
  std::set<std::string> lostOnce_;  // the moves whose answer was lost, by source path
  FakeShare share_;                 // last: its threads call answer() until it is gone
};

// A run over the sample tree on a share that loses nothing: its lines and the files after.
struct Lossless {
  std::vector<std::string> lines;
  std::map<std::string, std::string> files;
};

const Lossless& lossless() {
  static const Lossless run = [] {
    FakeDavTree tree;
    SampleTree::standard().addTo(tree);
    FakeShare share(tree.handler());
    RunResult result = runTool({"-date", kPeriod}, toolEnvironment(share.baseUrl() + "/dav", 1));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Lossless{messages(result.err), tree.files()};
  }();
  return run;
}

class LostMoveAnswer : public testing::TestWithParam<std::tuple<Loss, int>> {};

TEST_P(LostMoveAnswer, EachFileIsMovedOnceAndCounted) {
  const auto& [loss, parallel] = GetParam();
  const Lossless& expected = lossless();
  LosingShare share(loss);
  RunResult run = runTool({"-date", kPeriod}, toolEnvironment(share.davUrl(), parallel));

  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> others;
  std::set<std::string> looked;  // the sources named by a look's line
  static const std::regex kLook(
      "Warning: MOVE (.+): (.+), looking in [0-9]+ s whether the move was made");
  for (const std::string& line : messages(run.err)) {
    std::smatch match;
    if (std::regex_match(line, match, kLook)) {
      EXPECT_TRUE(looked.insert(match[1]).second) << "looked twice: " << line;
      if (loss.reply.status == 502 || loss.reply.status == 504) {
        EXPECT_EQ(match[2], std::to_string(loss.reply.status)) << line;
      }
    } else {
      others.push_back(line);
    }
  }
  // No other warning: no move failed, none was taken as failed, nothing was asked again.
  EXPECT_EQ(others, expected.lines) << run.err;
  EXPECT_EQ(share.tree().files(), expected.files);
  if (loss.alwaysSaid) {
    EXPECT_EQ(looked.size(), kMoves) << run.err;
  }

  const ShareLog& log = share.log();
  EXPECT_THAT(log.repeatedAfterDone(), IsEmpty());
  const std::map<std::string, int> made = log.movesMade();
  EXPECT_EQ(made.size(), kMoves);
  for (const auto& [source, times] : made) EXPECT_EQ(times, 1) << source;
}

INSTANTIATE_TEST_SUITE_P(
    Losses, LostMoveAnswer,
    testing::Combine(testing::Values(Loss{"MadeThenDroppedWithoutAByte", kDropped, true, true},
                                     Loss{"MadeThenDroppedAfterPartOfTheStatusLine", kCutStatusLine,
                                          true, true},
                                     Loss{"MadeThen502", gatewayError(502), true, true},
                                     Loss{"MadeThen504", gatewayError(504), true, true},
                                     Loss{"NotMadeDroppedWithoutAByte", kDropped, false, false},
                                     Loss{"NotMadeDroppedAfterPartOfTheStatusLine", kCutStatusLine,
                                          false, false},
                                     Loss{"NotMade502", gatewayError(502), false, true},
                                     Loss{"NotMade504", gatewayError(504), false, true}),
                     testing::Values(1, 8)),
    [](const auto& test) {
      return std::string(std::get<0>(test.param).name) + "_parallel" +
             std::to_string(std::get<1>(test.param));
    });

}  // namespace
}  // namespace tj::test
