/*
 * Reads the arguments in one pass from left to right, taking "-date" and "--date" alike. The first
 * help flag or fault ends the pass, so a period read before it is dropped and later arguments go
 * unchecked.
 */
#include "cli/options.h"

namespace tj::cli {
namespace {

ParseResult failure(std::string message) {
  return {ParseResult::Outcome::Error, std::move(message), {}};
}

}  // namespace

ParseResult parseOptions(std::span<const std::string> args) {
  std::string period;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // not an option: the rest stays unread
    ++i;
    if (arg == "--") break;

    std::string_view rest(arg);
    rest.remove_prefix(1);
    if (rest[0] == '-') rest.remove_prefix(1);
    if (rest.empty() || rest[0] == '-' || rest[0] == '=') {
      return failure("bad flag syntax: " + arg);
    }

    std::string_view name = rest;
    std::string_view value;
    bool hasValue = false;
    // Only the first "=" splits: "-date=a=b" gives the value "a=b", and "-date=" gives an empty
    // one without using up the next argument.
    if (size_t eq = rest.find('=', 1); eq != std::string_view::npos) {
      name = rest.substr(0, eq);
      value = rest.substr(eq + 1);
      hasValue = true;
    }

    if (name != "date") {
      if (name == "help" || name == "h") return {ParseResult::Outcome::Help, {}, {}};
      return failure("flag provided but not defined: -" + std::string(name));
    }
    if (!hasValue) {
      if (i >= args.size()) return failure("flag needs an argument: -" + std::string(name));
      // The next argument is taken whatever it looks like: "-date -h" makes the period "-h" and
      // shows no help.
      value = args[i++];
    }
    period = std::string(value);
  }
  return {ParseResult::Outcome::Ok, {}, std::move(period)};
}

std::string usageText(std::string_view program) {
  std::string text = "Usage of ";
  text += program;
  text += ":\n  -date string\n    \t";
  text += kDateHelp;
  text += '\n';
  return text;
}

}  // namespace tj::cli
