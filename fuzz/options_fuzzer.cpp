// The command line: arguments separated by NUL bytes. Whatever comes, parsing ends in one
// of the three outcomes, and an error names one of the parser's three messages.
#include <cstdint>
#include <string>

#include "cli/options.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args = tj::fuzz::splitAt(input, '\0');

  auto parsed = tj::cli::parseOptions(args);
  const std::string& date = parsed.period;
  using Outcome = tj::cli::ParseResult::Outcome;
  if (parsed.outcome == Outcome::Error) {
    const std::string& m = parsed.message;
    if (!m.starts_with("bad flag syntax: ") && !m.starts_with("flag provided but not defined: -") &&
        m != "flag needs an argument: -date") {
      tj::fuzz::finding("unknown error message");
    }
  }
  if (parsed.outcome == Outcome::Ok && !date.empty() && input.find(date) == std::string::npos) {
    tj::fuzz::finding("period not taken from the arguments");
  }
  std::string usage = tj::cli::usageText(args.front());
  if (!usage.starts_with("Usage of " + args.front() + ":\n")) tj::fuzz::finding("usage text");
  return 0;
}
