#include "report/report_text.h"

#include "base/utf8.h"
#include "console/visible_text.h"

namespace tj::report {

std::string reportText(std::string_view text) {
  if (isWellFormedUtf8(text) && text.find('\\') == std::string_view::npos) {
    return std::string(text);
  }
  return console::visibleText(text);
}

}  // namespace tj::report
