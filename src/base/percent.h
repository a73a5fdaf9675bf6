// Percent coding of URL pieces: which bytes stay as they are and which become "%XX".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tj {

// How a blank is written: as "%20", or as "+" (a query component's form).
enum class BlankAs { Escape, Plus };

// `text` with letters, digits, "-", "_", ".", "~" and the bytes of `alsoKept` as they are,
// a blank as `blank` says, and every other byte as "%XX" (upper-case hexadecimal digits).
std::string percentEncode(std::string_view text, std::string_view alsoKept = {},
                          BlankAs blank = BlankAs::Escape);
// The same, appended to `out`.
void appendPercentEncoded(std::string& out, std::string_view text, std::string_view alsoKept = {},
                          BlankAs blank = BlankAs::Escape);

// Whether every "%" in `text` is followed by two hexadecimal digits (what percentDecode needs).
bool isPercentDecodable(std::string_view text);

// `text` with every "%XX" (either case) turned into its byte; "+" stays. Nothing when a "%"
// is not followed by two hexadecimal digits.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace tj
