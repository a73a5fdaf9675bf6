// Text from the share (file names, reply bodies, texts quoting the share) can hold control
// bytes that a terminal acts on or that start a new line. Before a line is printed each
// such byte is shown as a visible escape instead.
#pragma once

#include <string>
#include <string_view>

namespace tj::console {

// `text` with every C0 control byte (0x00-0x1F) and DEL (0x7F) written visibly: "\n", "\r"
// and "\t" for those three, "\xHH" with two lower-case hexadecimal digits for the others.
// Every other byte, UTF-8 sequences and backslashes included, stays as it is.
std::string visibleText(std::string_view text);

}  // namespace tj::console
