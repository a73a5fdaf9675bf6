// The fixed texts of the messages a C++ source can print, read from the source itself.
//
// A message is found in two places:
//  - inside the parentheses of a call that makes or prints one: fail(, makeError(, failWith(,
//    failure(, httpError(, line(, writeLine(, writePlain(;
//  - anywhere in a file that holds descriptions only (the transport failures, the request
//    checks, the operation words, the option parser and its usage text), given by the caller.
// There, every string concatenation ("a " + x + " b") is one message, read as its fixed pieces
// with a gap wherever a value goes. Literals that the code compares with rather than prints
// (beside == or !=, or given to find, starts_with and the like) are not messages, nor are
// texts without a letter (": ", "\n"). A text over several lines gives one message per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tj::test {

struct SourceMessage {
  std::string file;
  int line = 0;
  // The fixed pieces in order; a value of the program's stands between every two of them,
  // and may stand before the first and after the last.
  std::vector<std::string> pieces;

  // The pieces joined by "…", for reports.
  std::string shown() const;
  // True when `text` holds the pieces in order (placeholders such as <path> fill the gaps).
  bool foundIn(std::string_view text) const;
};

// The messages of one source file's text. `descriptionsOnly`: the whole file is read as
// messages, not only the calls above.
std::vector<SourceMessage> messagesOfSource(std::string_view source, const std::string& file,
                                            bool descriptionsOnly);

}  // namespace tj::test
