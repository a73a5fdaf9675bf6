// Text from the share (file names, reply bodies, texts quoting the share) can hold bytes that
// a terminal acts on, that start a new line for some reader, that reorder what is shown, or
// that are not UTF-8 at all. Before a line is printed each of them is shown as a visible
// escape instead, in a form that can be undone exactly:
//
//   \\          a backslash
//   \n \r \t    those three control bytes
//   \xHH        any other C0 control byte (0x00-0x1F), DEL (0x7F), and every byte that is not
//               part of well-formed UTF-8 (a stray continuation byte, an overlong form, a
//               surrogate, a code point past U+10FFFF, a sequence cut short, 0xC0, 0xC1,
//               0xF5-0xFF); two lower-case hexadecimal digits
//   \u{HHHH}    the C1 controls U+0080-U+009F, the line and paragraph separators U+2028 and
//               U+2029, and the bidirectional controls U+061C, U+200E, U+200F, U+202A-U+202E,
//               U+2066-U+2069; four lower-case hexadecimal digits
//
// Everything else, Chinese and every other printable UTF-8 text included, stays as it is. The
// result is well-formed UTF-8 without any control byte.
#pragma once

#include <string>
#include <string_view>

namespace tj::console {

enum class Backslashes {
  escaped,    // shown as "\\": the escaping can be undone, no text can pose as an escape
  asTheyAre,  // left single: for text about this computer only (a Windows path), never share text
};

// `text` in the form above.
std::string visibleText(std::string_view text, Backslashes backslashes = Backslashes::escaped);

}  // namespace tj::console
