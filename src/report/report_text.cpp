#include "report/report_text.h"

#include "base/utf8.h"
#include "console/visible_text.h"

namespace tj::report {
namespace {

// Whether the console would show `text` as it is but for its tabs and line breaks, which the
// report's forms quote or escape themselves. Any other byte the console escapes (a control
// byte, an invisible direction mark) would make a name look like another in a spreadsheet.
bool showsAsItIs(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find_first_of("\t\n\r");
    const std::string_view piece = text.substr(0, end);
    if (console::visibleText(piece) != piece) return false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace

std::string reportText(std::string_view text) {
  if (isWellFormedUtf8(text) && showsAsItIs(text)) return std::string(text);
  return console::visibleText(text);
}

}  // namespace tj::report
