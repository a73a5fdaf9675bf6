#include "console/visible_text.h"

#include <algorithm>

#include "base/text.h"

namespace tj::console {
namespace {

bool isControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

}  // namespace

std::string visibleText(std::string_view text) {
  // Almost every line holds no control byte: hand it back as it is.
  if (std::none_of(text.begin(), text.end(),
                   [](char c) { return isControl(static_cast<unsigned char>(c)); })) {
    return std::string(text);
  }
  std::string shown;
  shown.reserve(text.size() + 16);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (!isControl(c)) {
      shown += ch;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      shown += "\\x";
      appendHex(shown, c);
    }
  }
  return shown;
}

}  // namespace tj::console
