/*
 * Runs the option parser over a table of command lines and compares the outcome of each: a period,
 * a call for help or an exact error message. A row's line is split into arguments and parsed, and
 * the outcome the row expects decides whether its period or its message is compared as well. The
 * usage text has a test of its own.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

namespace tj::cli {
namespace {

using O = ParseResult::Outcome;

struct Case {
  std::string name;  // the case in the test's name
  std::string line;  // the arguments as typed, split at blanks
  ParseResult::Outcome outcome;
  // The empty defaults here and below let a row stop early: a Help row ends at its outcome, as
  // neither text is compared for it.
  std::string period{};   // the period afterwards (for Ok)
  std::string message{};  // the error message (for Error)
};

// The command line as typed; bytes outside printable ASCII as \xNN escapes, so that the
// case reads the same on any console.
void PrintTo(const Case& c, std::ostream* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  *out << "tj";
  if (!c.line.empty()) *out << ' ';
  // The byte is taken as unsigned because a negative char would give a negative index into kHex.
  // The first byte of 机, 0xE6, gives kHex[14] and kHex[6], printed as \xE6.
  for (unsigned char byte : c.line) {
    if (byte >= 0x20 && byte < 0x7F) {
      *out << static_cast<char>(byte);
    } else {
      *out << "\\x" << kHex[byte >> 4] << kHex[byte & 15];
    }
  }
}

// A run of blanks separates like a single one and yields no empty word, so "" gives no arguments
// at all. A row therefore cannot hold an argument that is empty or has a blank in it.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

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

// Unknown flags are reported with one dash and without their value, so "--x=1" gives "-x", while a
// syntax error quotes the argument as typed, as in "-=x". In "-date 2024_04 extra -x" the word
// "extra" stops the reading, so -x raises no error. GoogleTest needs the names unique and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionParsing,
    testing::Values(
        Case{"NoArguments", "", O::Ok, ""}, Case{"EmptyPeriodAfterEqualsSign", "-date=", O::Ok, ""},
        Case{"PeriodAsNextArgument", "-date 2024_04", O::Ok, "2024_04"},
        Case{"PeriodAfterEqualsSign", "-date=2024_04", O::Ok, "2024_04"},
        Case{"TwoDashesPeriodAsNextArgument", "--date 2024_04", O::Ok, "2024_04"},
        Case{"TwoDashesPeriodAfterEqualsSign", "--date=2024_04", O::Ok, "2024_04"},
        Case{"DateWithoutValue", "-date", O::Error, "", "flag needs an argument: -date"},
        Case{"NextArgumentIsThePeriodEvenWhenAFlag", "-date -h", O::Ok, "-h"},
        Case{"LastDateWins", "-date a -date b", O::Ok, "b"},
        Case{"EqualsSignInsideThePeriod", "-date=a=b", O::Ok, "a=b"},
        Case{"UnknownFlag", "-x", O::Error, "", "flag provided but not defined: -x"},
        Case{"UnknownFlagWithTwoDashesAndValue", "--x=1", O::Error, "",
             "flag provided but not defined: -x"},
        Case{"ThreeDashes", "---date x", O::Error, "", "bad flag syntax: ---date"},
        Case{"EmptyNameWithValue", "-=x", O::Error, "", "bad flag syntax: -=x"},
        Case{"TwoDashesEmptyNameEmptyValue", "--=", O::Error, "", "bad flag syntax: --="},
        Case{"ShortHelp", "-h", O::Help}, Case{"LongHelp", "--help", O::Help},
        Case{"HelpWithValue", "-help=1", O::Help},
        Case{"HelpAfterThePeriod", "-date 2024_04 -h", O::Help},
        Case{"BareWordEndsTheFlags", "2024_04", O::Ok, ""},
        Case{"FlagsAfterABareWordAreNotRead", "-date 2024_04 extra -x", O::Ok, "2024_04"},
        Case{"DoubleDashEndsTheFlags", "-- -date 2024_04", O::Ok, ""},
        Case{"LoneDashEndsTheFlags", "- -date 2024_04", O::Ok, ""},
        Case{"PeriodWithChineseFolderName", "-date 机电学院/2024_04", O::Ok, "机电学院/2024_04"}),
    [](const testing::TestParamInfo<Case>& test) { return test.param.name; });

TEST(UsageText, NamesTheProgramAsStarted) {
  EXPECT_EQ(usageText("./bin/tj"),
            "Usage of ./bin/tj:\n  -date string\n    \t年月日，例如，2024_04\n");
}

}  // namespace
}  // namespace tj::cli
