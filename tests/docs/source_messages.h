// The fixed texts of the messages a C++ source can print, read from the source itself, each
// as a pattern: its fixed pieces with a gap wherever a value of the program's goes.
//
// A message is found in two places:
//  - inside the parentheses of a call that makes or prints one: fail(, makeError(, failWith(,
//    failure(, httpError(, line(, writeLine(, writePlain(;
//  - anywhere in a file that holds descriptions only (the transport failures, the request
//    checks, the operation words, the option parser and its usage text), given by the caller.
// There, every string concatenation ("a " + x + " b") is one message (a text the file names,
// `kName = "text";`, counts as that text where the name stands), read as its fixed pieces
// with a gap wherever a value goes. The values of a line( call are joined by single blanks,
// as the logger joins them, into one message: a whole console line, as are the texts of
// writeLine( and writePlain(. Literals that the code compares with rather than prints (beside
// == or !=, or given to find, starts_with and the like) are not messages, nor are texts
// without a letter (": ", "\n"). A text over several lines gives one message per line.
// A blank at the outer end of a message's text stands for a value there, as in "Usage of "
// followed by the program's name on the next statement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tj::test {

struct SourceMessage {
  std::string file;
  int line = 0;
  // The fixed pieces in order, exactly as printed; a value of the program's stands between
  // every two of them.
  std::vector<std::string> pieces;
  bool valueBefore = false;  // a value stands before the first piece
  bool valueAfter = false;   // and after the last
  // The message is a whole console line (line(, writeLine(, writePlain(); otherwise it is
  // a text that goes into a line as part of an error.
  bool wholeLine = false;

  // The pattern, with "…" for each value, for reports.
  std::string shown() const;
  // True when the whole of `text` fits the pattern: the pieces in order, at least one byte
  // (a placeholder such as <path>, or a value) in each gap and nothing else.
  bool matches(std::string_view text) const;
};

// The messages of one source file's text. `descriptionsOnly`: the whole file is read as
// messages, not only the calls above.
std::vector<SourceMessage> messagesOfSource(std::string_view source, const std::string& file,
                                            bool descriptionsOnly);

}  // namespace tj::test
