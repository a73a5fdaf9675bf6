// The rename rule: which files move, where to, and which paths lie within a folder.
#include "tally/rename_rule.h"

#include <gtest/gtest.h>

namespace tj::tally {
namespace {

TEST(RenameRule, OnlyAPathHoldingLogInLowerCaseIsMoved) {
  EXPECT_TRUE(isMoved("a/2024_04_01.log"));
  EXPECT_TRUE(isMoved("logs.log.d/2024_04_01.txt"));
  EXPECT_FALSE(isMoved("a/2024_04_01.LOG"));
  EXPECT_FALSE(isMoved("a/2024_04_01.txt"));
}

TEST(RenameRule, RenamedPathReplacesEveryLogFromLeftToRight) {
  EXPECT_EQ(renamedPath("a.log.d/b.log"), "a.txt.d/b.txt");
  EXPECT_EQ(renamedPath("a/2024_04_01.logger.txt"), "a/2024_04_01.txtger.txt");
  EXPECT_EQ(renamedPath("a/.loglog"), "a/.txtlog");
  EXPECT_EQ(renamedPath("a/x.LOG"), "a/x.LOG");
}

TEST(RenameRule, WithinMeansTheFolderItselfOrBelowIt) {
  EXPECT_TRUE(isWithin("a/b", "a"));
  EXPECT_TRUE(isWithin("a", "a"));
  EXPECT_TRUE(isWithin("a", ""));
  EXPECT_FALSE(isWithin("ab", "a"));
  EXPECT_FALSE(isWithin("a", "a/b"));
  // The share may ignore the case of letters.
  EXPECT_TRUE(isWithin("A/x.TXT", "a/X.txt"));
  EXPECT_TRUE(isWithin("a/B/c", "A/b"));
  EXPECT_FALSE(isWithin("a/Bc", "A/b"));
}

}  // namespace
}  // namespace tj::tally
