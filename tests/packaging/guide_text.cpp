/*
 * Cuts Markdown and man page text into pieces that can be compared: lines, table cells, code
 * spans, sections, tags and macro arguments. Whole texts go through textLines first;
 * markdownTables then builds on tableCells, and manTags takes lines such as manSection returns.
 * Results are copies, so they may outlive the text passed in. Input that does not fit gives an
 * empty or shorter result, not an error.
 */
#include "guide_text.h"

namespace tj::test {
namespace {

std::string trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  // Blank text must leave here, since substr from npos would throw.
  if (begin == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

bool isSeparatorRow(const std::vector<std::string>& cells) {
  for (const std::string& cell : cells) {
    if (cell.find_first_not_of("-: ") != std::string::npos) return false;
  }
  // tableCells gives an empty list for a line that is no table row, which must not pass as a
  // separator.
  return !cells.empty();
}

}  // namespace

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b". One "\r" before each
// newline is dropped.
std::vector<std::string> textLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// A row needs a pipe at both ends. Pipes inside backticks do not split, so "| `a|b` | c |" gives
// "`a|b`" and "c", with the backticks kept for codeSpans. Even "||" gives one empty cell, so an
// empty list always means no row.
std::vector<std::string> tableCells(std::string_view line) {
  std::string row = trimmed(line);
  if (row.size() < 2 || row.front() != '|' || row.back() != '|') return {};
  std::vector<std::string> cells;
  std::string cell;
  bool inCode = false;
  for (size_t i = 1; i + 1 < row.size(); ++i) {
    char c = row[i];
    if (c == '`') inCode = !inCode;
    if (c == '|' && !inCode) {
      cells.push_back(trimmed(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  cells.push_back(trimmed(cell));
  return cells;
}

std::vector<std::string> codeSpans(std::string_view cell) {
  std::vector<std::string> spans;
  size_t open = cell.find('`');
  while (open != std::string_view::npos) {
    size_t close = cell.find('`', open + 1);
    if (close == std::string_view::npos) break;
    spans.emplace_back(cell.substr(open + 1, close - open - 1));
    // Searching on from behind the closing backtick keeps it from opening the next span.
    open = cell.find('`', close + 1);
  }
  return spans;
}

std::vector<MarkdownTable> markdownTables(std::string_view text) {
  std::vector<MarkdownTable> tables;
  std::vector<std::string> lines = textLines(text);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    std::vector<std::string> header = tableCells(lines[i]);
    if (header.empty() || !isSeparatorRow(tableCells(lines[i + 1]))) continue;
    MarkdownTable table{header, {}};
    // Shares the outer index, so rows are not read again as headers. The outer loop then skips the
    // line that ended the table, which cannot be a header because it is no row.
    for (i += 2; i < lines.size(); ++i) {
      std::vector<std::string> cells = tableCells(lines[i]);
      if (cells.empty()) break;
      table.rows.push_back(cells);
    }
    tables.push_back(table);
  }
  return tables;
}

std::vector<std::string> manSection(std::string_view page, std::string_view name) {
  std::vector<std::string> section;
  bool inside = false;
  for (const std::string& line : textLines(page)) {
    if (line.starts_with(".SH")) {
      std::string title = trimmed(std::string_view(line).substr(3));
      if (title.size() >= 2 && title.front() == '"' && title.back() == '"') {
        title = title.substr(1, title.size() - 2);
      }
      // The title must match exactly once its quotes are off; sections with the same title are
      // joined.
      inside = title == name;
      continue;
    }
    if (inside) section.push_back(line);
  }
  return section;
}

std::vector<std::string> roffArguments(std::string_view line) {
  std::vector<std::string> words;
  // Starting at the first blank skips the macro name: `.BR "a b" c` gives "a b" and "c".
  size_t i = line.find(' ');
  while (i != std::string_view::npos && i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      size_t close = line.find('"', i + 1);
      // An unclosed quote takes the rest of the line.
      if (close == std::string_view::npos) close = line.size();
      word = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t end = line.find(' ', i);
      if (end == std::string_view::npos) end = line.size();
      word = line.substr(i, end - i);
      i = end;
    }
    words.push_back(word);
  }
  return words;
}

std::vector<std::string> manTags(const std::vector<std::string>& section) {
  std::vector<std::string> tags;
  // Adding to i, not subtracting from size(), keeps an empty section from wrapping around; a .TP
  // on the last line has no tag.
  for (size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] == ".TP") tags.push_back(section[i + 1]);
  }
  return tags;
}

}  // namespace tj::test
