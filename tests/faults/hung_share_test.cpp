// A share that stops answering one request: the tool waits for it (it sets no time limit
// on a request), but an operator's Ctrl-C or a SIGTERM ends it at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "fault_share.h"
#include "tool_process.h"

namespace tj::test {
namespace {

const std::string kHangingRead = std::string(kStartFolder) + "/2024_04/upload_02.txt";
const std::string kHangingLine = std::string(kStartFolder) + "/2024_04/upload_02.log";

bool sawRequest(FakeShare& share, std::string_view method, std::string_view path) {
  for (const auto& r : share.requests()) {
    if (isRequest(r, method, path)) return true;
  }
  return false;
}

TEST(HungShare, ToolWaitsAndEndsPromptlyOnASignal) {
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(number));
    FaultShare faults;
    faults.setFault([](const RecordedRequest& r) -> std::optional<ScriptedReply> {
      if (isRequest(r, "GET", kHangingRead))
        return ScriptedReply::withFault(ScriptedReply::Fault::Hang);
      return std::nullopt;
    });
    ToolProcess tool({"-date", "2024_04"}, faults.environment());

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sawRequest(faults.share(), "GET", kHangingRead) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(sawRequest(faults.share(), "GET", kHangingRead));
    // Still waiting a while later: no time limit gave up on the request.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(tool.running());
    size_t requestsBefore = faults.share().requests().size();

    auto sent = std::chrono::steady_clock::now();
    tool.signal(number);
    RunResult run = tool.wait(std::chrono::seconds(5));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, number);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    expectNoSecret(run);
    EXPECT_EQ(messages(run.err).back(), kHangingLine);  // printed before the move and the read
    EXPECT_EQ(faults.share().requests().size(), requestsBefore);
    faults.expectEveryFileOnceUnderItsOldOrNewName();
  }
}

}  // namespace
}  // namespace tj::test
