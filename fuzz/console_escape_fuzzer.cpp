// The console's escaping of share text: any bytes in, one shown line out that is well-formed
// UTF-8, holds no control character and none of the code points that are shown escaped, and
// reads back as exactly the input; text with nothing to escape is shown as it is. The form
// that keeps backslashes (text about this computer) must be as clean, if not reversible.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/visible_text.h"
#include "fuzz_input.h"
#include "shown_text.h"

namespace {

using tj::fuzz::finding;

// Judged on the code points, which shown_text.h reads independently of the escaping code.
void checkClean(const std::string& shown) {
  auto points = tj::test::decodeUtf8(shown);
  if (!points) finding("the shown text is not well-formed UTF-8");
  for (char32_t c : *points) {
    if (c < 0x20 || c == 0x7F) finding("a control character is shown raw");
    if (tj::test::mustBeShownEscaped(c)) finding("a code point that must be escaped is shown raw");
  }
}

bool needsNoEscape(std::string_view text) {
  auto points = tj::test::decodeUtf8(text);
  if (!points) return false;
  for (char32_t c : *points) {
    if (c < 0x20 || c == 0x7F || c == '\\' || tj::test::mustBeShownEscaped(c)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string shown = tj::console::visibleText(input);
  checkClean(shown);
  if (tj::test::unescapeShownText(shown) != input) {
    finding("the shown text does not read back as the input");
  }
  if (needsNoEscape(input) && shown != input) finding("text with nothing to escape was changed");

  std::string local = tj::console::visibleText(input, tj::console::Backslashes::asTheyAre);
  checkClean(local);
  if (input.find('\\') == std::string_view::npos && local != shown) {
    finding("without a backslash the two forms differ");
  }
  return 0;
}
