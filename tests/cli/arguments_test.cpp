// The process's arguments as UTF-8: on Windows from the Unicode command line (argv is in the
// ANSI code page, where Chinese text may not survive), elsewhere as the process got them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/arguments.h"

namespace tj::cli {
namespace {

#ifdef _WIN32
TEST(ProcessArguments, ArgumentsComeFromTheUnicodeCommandLine) {
  // argv is not read: the process's own arguments, as this suite was started, the first
  // being its path.
  std::vector<std::string> args = commandLineArguments(0, nullptr);
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args.front().find("windows_unit_tests"), std::string::npos) << args.front();
}
#else
TEST(ProcessArguments, ArgumentsAreTakenAsTheProcessGotThem) {
  std::string program = "tj", date = "-date", period = "2024_04机电学院";
  char* argv[] = {program.data(), date.data(), period.data()};
  EXPECT_EQ(commandLineArguments(3, argv), (std::vector<std::string>{"tj", "-date", period}));
}
#endif

}  // namespace
}  // namespace tj::cli
