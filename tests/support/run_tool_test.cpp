/*
 * Runs small system programs through runProcess() to pin down what it captures and how its timeout
 * ends a child, then checks on fixed text how stamped lines are recognised and stripped.
 */
#include "run_tool.h"

#include <gtest/gtest.h>

namespace tj::test {
namespace {

TEST(RunToolTest, CapturesBothStreamsExitStatusAndOnlyTheGivenEnvironment) {
  // $HOME expands to nothing, as the child sees just A and PATH; hence the space before the
  // expected line end.
  auto result = runProcess({"sh", "-c", "echo \"out $A $HOME\"; echo err >&2; exit 3"},
                           {{"A", "a"}, {"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(result.out, "out a \n");
  EXPECT_EQ(result.err, "err\n");
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_FALSE(result.timedOut);
}

TEST(RunToolTest, KillsAProcessThatOutlivesItsTimeout) {
  auto start = std::chrono::steady_clock::now();
  auto result = runProcess({"/bin/sleep", "30"}, {}, std::chrono::milliseconds(200));
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  // Far below the 30 seconds of the sleep, so waiting for the child to finish would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RunToolTest, MessagesLoseTheirDateAndTime) {
  const std::string err = "2024/04/30 09:05:01 读取文件 a.txt\nTODO handle x\ncontinued\n";
  EXPECT_EQ(messages(err),
            (std::vector<std::string>{"读取文件 a.txt", "TODO handle x", "continued"}));
  EXPECT_FALSE(everyLineStamped(err));
  EXPECT_TRUE(everyLineStamped("2024/04/30 09:05:01 a\n2024/04/30 09:05:02 b\n"));
}

}  // namespace
}  // namespace tj::test
