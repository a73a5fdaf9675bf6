// The line logger: every message of the tool's own goes out as one line
// "YYYY/MM/DD HH:MM:SS message\n", formatted whole and written in one write.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace tj::console {

// Writes prefix + message + line feed in one write, under the lock. The message may hold text
// from the share: it is shown escaped (visibleText), so the line is well-formed UTF-8, the line
// feed at the end is the only line end it holds, and no share text can pose as an escape.
void writeLine(std::string_view message);

// The same for a message about this computer alone (a settings file that cannot be used, found
// before the share is contacted): its backslashes stay single, so a Windows path reads as the
// operator wrote it; everything else is escaped as above. Never for text that may come from
// the share.
void writeLocalLine(std::string_view message);

// Writes text without prefix (the option parser's messages and usage text).
void writePlain(std::string_view text);

// A plain line: the values joined by single blanks; texts as they are, integers in decimal.
template <class... Values>
void line(const Values&... values) {
  std::string message;
  bool first = true;
  auto append = [&](const auto& value) {
    if (!first) message += ' ';
    first = false;
    if constexpr (std::integral<std::decay_t<decltype(value)>>) {
      message += std::to_string(value);
    } else {
      message += std::string_view(value);
    }
  };
  (append(values), ...);
  writeLine(message);
}

}  // namespace tj::console
