#include "cli/options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tj::cli {
namespace {

struct Case {
  Case(std::string line, ParseResult::Outcome outcome, std::string period = "",
       std::string message = "")
      : line(std::move(line)),
        outcome(outcome),
        period(std::move(period)),
        message(std::move(message)) {}
  std::string line;  // the arguments as typed, split at blanks
  ParseResult::Outcome outcome;
  std::string period;   // the period afterwards (for Ok)
  std::string message;  // the error message (for Error)
};

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

using O = ParseResult::Outcome;

class OptionParsing : public testing::TestWithParam<Case> {};

TEST_P(OptionParsing, GivesPeriodOrMessage) {
  const Case& c = GetParam();
  auto args = split(c.line);
  ParseResult result = parseOptions(args);
  EXPECT_EQ(result.outcome, c.outcome) << c.line;
  if (c.outcome == O::Ok) {
    EXPECT_EQ(result.period, c.period) << c.line;
  }
  if (c.outcome == O::Error) {
    EXPECT_EQ(result.message, c.message) << c.line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionParsing,
    testing::Values(
        Case{"", O::Ok, ""}, Case{"-date=", O::Ok, ""}, Case{"-date 2024_04", O::Ok, "2024_04"},
        Case{"-date=2024_04", O::Ok, "2024_04"}, Case{"--date 2024_04", O::Ok, "2024_04"},
        Case{"--date=2024_04", O::Ok, "2024_04"},
        Case{"-date", O::Error, "", "flag needs an argument: -date"}, Case{"-date -h", O::Ok, "-h"},
        Case{"-date a -date b", O::Ok, "b"}, Case{"-date=a=b", O::Ok, "a=b"},
        Case{"-x", O::Error, "", "flag provided but not defined: -x"},
        Case{"--x=1", O::Error, "", "flag provided but not defined: -x"},
        Case{"---date x", O::Error, "", "bad flag syntax: ---date"},
        Case{"-=x", O::Error, "", "bad flag syntax: -=x"},
        Case{"--=", O::Error, "", "bad flag syntax: --="}, Case{"-h", O::Help},
        Case{"--help", O::Help}, Case{"-help=1", O::Help}, Case{"-date 2024_04 -h", O::Help},
        Case{"2024_04", O::Ok, ""}, Case{"-date 2024_04 extra -x", O::Ok, "2024_04"},
        Case{"-- -date 2024_04", O::Ok, ""}, Case{"- -date 2024_04", O::Ok, ""},
        Case{"-date 机电学院/2024_04", O::Ok, "机电学院/2024_04"}));

TEST(UsageText, NamesTheProgramAsStarted) {
  EXPECT_EQ(usageText("./bin/tj"),
            "Usage of ./bin/tj:\n  -date string\n    \t年月日，例如，2024_04\n");
}

}  // namespace
}  // namespace tj::cli
