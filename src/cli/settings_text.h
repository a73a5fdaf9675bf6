// The settings file's format, the same on every system:
//  - UTF-8 text; a byte order mark at the very start is skipped; lines end in LF or CR LF;
//  - a line whose first character other than a blank is "#" or ";" is a comment, and so is
//    a blank line; there are no comments after a value, so a value may hold "#" and ";";
//  - every other line is "key = value" ("key: value" is read the same): the key is a word of
//    ASCII letters, digits, "_", "-" and "."; the value is the rest of the line, without the
//    blanks at either end;
//  - a line "[name]" is passed over (section names mean nothing to tj).
// No line is too long: a line is as long as the file allows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tj::cli {

// One "key = value" line.
struct SettingsLine {
  int number = 0;  // 1 for the file's first line
  std::string key;
  std::string value;
};

struct SettingsText {
  std::vector<SettingsLine> keys;  // every key line before `unreadableLine`, in order
  // The first line that is none of the forms above (no "=" or ":", no key before it, a
  // NUL byte or text that is not UTF-8 in a key line, an unclosed "["); 0 when every line
  // reads. Reading stops there.
  int unreadableLine = 0;
};

SettingsText readSettingsText(std::string_view text);

}  // namespace tj::cli
