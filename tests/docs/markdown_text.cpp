#include "markdown_text.h"

#include <map>
#include <regex>

namespace tj::test {
namespace {

std::string_view trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The lines of the file with a flag for each: inside a fenced code block (the fences included).
// A fence is a line that starts, after any indentation (a list item's), with ``` or ~~~; the
// block ends at a fence of the same character at least as long.
std::vector<std::pair<std::string_view, bool>> linesWithFences(std::string_view markdown) {
  std::vector<std::pair<std::string_view, bool>> lines;
  std::string openFence;
  for (std::string_view line : markdownLines(markdown)) {
    std::string_view body = trimmed(line);
    char c = body.empty() ? '\0' : body.front();
    size_t run = (c == '`' || c == '~') ? body.find_first_not_of(c) : 0;
    if (run == std::string_view::npos) run = body.size();
    bool isFence = run >= 3;
    if (openFence.empty()) {
      lines.emplace_back(line, isFence);
      if (isFence) openFence = std::string(body.substr(0, run));
    } else {
      lines.emplace_back(line, true);
      if (isFence && body.front() == openFence.front() && run >= openFence.size() &&
          trimmed(body.substr(run)).empty()) {
        openFence.clear();
      }
    }
  }
  return lines;
}

// The line with its code spans left out: a run of backticks up to the next run as long.
std::string withoutCodeSpans(std::string_view line) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '`') {
      out += line[i++];
      continue;
    }
    size_t run = line.find_first_not_of('`', i);
    if (run == std::string_view::npos) run = line.size();
    const std::string_view ticks = line.substr(i, run - i);
    size_t close = run;
    for (;;) {
      close = line.find(ticks, close);
      if (close == std::string_view::npos) break;
      size_t after = close + ticks.size();
      if (after >= line.size() || line[after] != '`') break;
      close = line.find_first_not_of('`', after);
    }
    if (close == std::string_view::npos) {  // no closing run: the backticks are text
      out += ticks;
      i = run;
    } else {
      i = close + ticks.size();
    }
  }
  return out;
}

// The code point that starts at text[i], and its length in bytes; U+FFFD for a broken sequence.
char32_t codePointAt(std::string_view text, size_t i, size_t& length) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (i + length > text.size()) {
    length = 1;
    return 0xFFFD;
  }
  if (length == 1) return lead;
  char32_t c = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
  return c;
}

// Punctuation and symbols, which an anchor leaves out: all of ASCII's but "-" and "_", and
// those of the blocks a heading of ours may hold (Latin-1, general punctuation, currency,
// arrows and technical symbols, CJK and fullwidth punctuation, emoji).
bool isPunctuationOrSymbol(char32_t c) {
  if (c < 0x80) {
    return c < 0x20 || c == 0x7F ||
           (c != '-' && c != '_' && c != ' ' && !(c >= '0' && c <= '9') &&
            !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z'));
  }
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x80, 0xA9},     {0xAB, 0xB1},     {0xB4, 0xB4},     {0xB6, 0xB8},     {0xBB, 0xBB},
      {0xBF, 0xBF},     {0xD7, 0xD7},     {0xF7, 0xF7},     {0x200B, 0x2027}, {0x202A, 0x202E},
      {0x2030, 0x205E}, {0x2060, 0x206F}, {0x20A0, 0x20CF}, {0x2190, 0x245F}, {0x2500, 0x2775},
      {0x2794, 0x2BFF}, {0x2E00, 0x2E7F}, {0x3001, 0x3004}, {0x3008, 0x3020}, {0x3030, 0x3030},
      {0x3036, 0x3037}, {0x303D, 0x303F}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6B}, {0xFF01, 0xFF0F},
      {0xFF1A, 0xFF20}, {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFE0, 0xFFEE}, {0x1F000, 0x1FAFF},
  };
  for (auto [first, last] : kRanges) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

// The heading as shown: "[text](target)" as its text, HTML tags left out.
std::string shownText(std::string_view heading) {
  static const std::regex kLink(R"(!?\[([^\]]*)\]\([^)]*\))");
  static const std::regex kTag(R"(<[^>]*>)");
  std::string text = std::regex_replace(std::string(heading), kLink, "$1");
  return std::regex_replace(text, kTag, "");
}

}  // namespace

std::vector<std::string_view> markdownLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<MarkdownHeading> markdownHeadings(std::string_view markdown) {
  std::vector<MarkdownHeading> headings;
  int number = 0;
  for (auto [line, inFence] : linesWithFences(markdown)) {
    ++number;
    if (inFence) continue;
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos || indent > 3 || line[indent] != '#') continue;
    std::string_view rest = line.substr(indent);
    size_t level = rest.find_first_not_of('#');
    if (level == std::string_view::npos) level = rest.size();
    if (level > 6 || (level < rest.size() && rest[level] != ' ' && rest[level] != '\t')) continue;
    std::string_view text = trimmed(rest.substr(level));
    // A closing run of "#"s after a blank is not part of the text.
    size_t closing = text.find_last_not_of('#');
    if (closing != std::string_view::npos && closing + 1 < text.size() &&
        (text[closing] == ' ' || text[closing] == '\t')) {
      text = trimmed(text.substr(0, closing));
    } else if (closing == std::string_view::npos) {
      text = {};
    }
    headings.push_back({number, static_cast<int>(level), std::string(text)});
  }
  return headings;
}

std::string headingAnchor(std::string_view headingText) {
  const std::string text = shownText(headingText);
  std::string anchor;
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    char32_t c = codePointAt(text, i, length);
    if (!isPunctuationOrSymbol(c)) {
      if (c == ' ') {
        anchor += '-';
      } else if (c >= 'A' && c <= 'Z') {
        anchor += static_cast<char>(c - 'A' + 'a');
      } else {
        anchor.append(text, i, length);
      }
    }
    i += length;
  }
  return anchor;
}

std::set<std::string> markdownAnchors(std::string_view markdown) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  for (const MarkdownHeading& heading : markdownHeadings(markdown)) {
    std::string anchor = headingAnchor(heading.text);
    int& count = seen[anchor];
    anchors.insert(count == 0 ? anchor : anchor + "-" + std::to_string(count));
    ++count;
  }
  static const std::regex kNamedAnchor(R"re(<a\s[^>]*\b(?:id|name)\s*=\s*"([^"]+)")re");
  const std::string text(markdown);
  for (std::sregex_iterator it(text.begin(), text.end(), kNamedAnchor), end; it != end; ++it) {
    anchors.insert((*it)[1]);
  }
  return anchors;
}

std::vector<MarkdownLink> markdownLinks(std::string_view markdown) {
  static const std::regex kDefinition(R"(^ {0,3}\[[^\]]+\]:\s*<?([^\s>]+)>?)");
  std::vector<MarkdownLink> links;
  int number = 0;
  for (auto [line, inFence] : linesWithFences(markdown)) {
    ++number;
    if (inFence) continue;
    const std::string text = withoutCodeSpans(line);
    std::smatch definition;
    if (std::regex_search(text, definition, kDefinition)) {
      links.push_back({number, definition[1]});
      continue;
    }
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      size_t i = at + 2;
      while (i < text.size() && text[i] == ' ') ++i;
      std::string target;
      if (i < text.size() && text[i] == '<') {
        size_t close = text.find('>', i);
        if (close == std::string::npos) continue;
        target = text.substr(i + 1, close - i - 1);
      } else {
        // Up to a blank (a title follows) or the ")" that closes the link; parentheses
        // inside the target come in pairs.
        int depth = 0;
        for (; i < text.size() && text[i] != ' '; ++i) {
          if (text[i] == '(') ++depth;
          if (text[i] == ')' && depth-- == 0) break;
          target += text[i];
        }
      }
      links.push_back({number, target});
    }
  }
  return links;
}

}  // namespace tj::test
