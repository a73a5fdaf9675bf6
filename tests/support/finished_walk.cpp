/*
 * Checks a run that should have succeeded, from its exit code and messages to the files left on
 * the share, and makes sure the password appears in neither output stream.
 */
#include "finished_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tj::test {

void expectFinishedWalk(const RunResult& run, const PeriodOutcome& expected,
                        const std::filesystem::path& shareRoot, const std::string& password) {
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = messages(run.err);
  // Ends the function here, because back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty()) << run.err;
  EXPECT_EQ(lines.back(), expected.totalsLine);
  for (const std::string& path : expected.printedPaths) {
    EXPECT_NE(std::ranges::find(lines, path), lines.end()) << path << "\n" << run.err;
  }
  EXPECT_EQ(filesBelow(shareRoot), expected.filesAfter);
  EXPECT_EQ((run.err + run.out).find(password), std::string::npos) << "password shown";
}

}  // namespace tj::test
