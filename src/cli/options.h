// The command line: one option, `date`, the period to tally.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tj::cli {

inline constexpr std::string_view kDateHelp = "年月日，例如，2024_04";

struct ParseResult {
  enum class Outcome { Ok, Help, Error } outcome = Outcome::Ok;
  std::string message;  // the error message, for Outcome::Error
  std::string period;   // the last `date` given, for Outcome::Ok; "" when none was
};

// Parses the arguments that follow the program's name; each `date` given replaces the
// period. Parsing stops at the first argument that is not an option.
ParseResult parseOptions(std::span<const std::string> args);

// The three-line usage text for the program name as it was started.
std::string usageText(std::string_view program);

}  // namespace tj::cli
