/*
 * Reads an INI file line by line and passes each key to the handler with its section and value.
 * The current section and the last key carry over from line to line, since an indented line is
 * reported again under that key. An error does not stop the reading.
 */
#include "ini.h"

#include <string>
#include <string_view>

#include "base/text.h"

namespace {

using tj::kWhiteSpace;

bool isBlank(char c) {
  return kWhiteSpace.find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  return tj::trim(text, kWhiteSpace);
}

// An inline comment starts at a ";" that follows a blank.
std::string_view withoutComment(std::string_view text) {
  // A ";" without a blank before it belongs to the value: "a;b ;c" gives "a;b ", which the callers
  // then trim.
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == ';' && isBlank(text[i - 1])) return text.substr(0, i);
  }
  return text;
}

bool readLine(FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  // A last line without a line feed still counts; only the end of the file leaves the line empty.
  return !line.empty();
}

}  // namespace

extern "C" int ini_parse_file(FILE* file, ini_handler handler, void* user) {
  std::string line;
  std::string section;
  std::string previousName;
  int lineNumber = 0;
  int error = 0;
  while (readLine(file, line)) {
    ++lineNumber;
    std::string_view text(line);
    if (lineNumber == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    bool indented = !text.empty() && isBlank(text.front());
    std::string_view body = trim(text);
    if (body.empty() || body.front() == ';' || body.front() == '#') continue;

    int lineError = 0;
    // Tested before the section header, so an indented "[x]" after a key is a value.
    if (!previousName.empty() && indented) {
      std::string value(trim(withoutComment(body)));
      if (!handler(user, section.c_str(), previousName.c_str(), value.c_str())) {
        lineError = lineNumber;
      }
    } else if (body.front() == '[') {
      size_t end = body.find(']');
      if (end == std::string_view::npos) {
        lineError = lineNumber;
      } else {
        section.assign(body.substr(1, end - 1));
        // Without this, an indented line below the header would continue a key of the section
        // before.
        previousName.clear();
      }
    } else {
      std::string_view content = withoutComment(body);
      size_t split = content.find_first_of("=:");
      if (split == std::string_view::npos) {
        lineError = lineNumber;
      } else {
        std::string name(trim(content.substr(0, split)));
        std::string value(trim(content.substr(split + 1)));
        previousName = name;
        if (!handler(user, section.c_str(), name.c_str(), value.c_str())) lineError = lineNumber;
      }
    }
    if (lineError != 0 && error == 0) error = lineError;
  }
  return error;
}
