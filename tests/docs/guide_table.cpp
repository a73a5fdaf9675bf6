/*
 * Reads the tables in one section of a guide and prepares their texts for comparison. guideRows
 * finds the section, passes over the first two lines of each table and takes the code spans from
 * the first cell of the rest. The other functions each work on a single text: one cuts it into
 * candidate parts, the other reduces its placeholders to one form.
 */
#include "guide_table.h"

#include "markdown_text.h"

namespace tj::test {
namespace {

// The first cell of a table row: up to the first "|" that is not written "\|".
std::string_view firstCell(std::string_view row) {
  row.remove_prefix(1);  // the leading "|"
  for (size_t i = 0; i < row.size(); ++i) {
    // The character after a backslash is skipped, so the "\|" in "| `a\|b` | x |" does not end the
    // cell.
    if (row[i] == '\\') {
      ++i;
    } else if (row[i] == '|') {
      return row.substr(0, i);
    }
  }
  return row;
}

// The `code` spans of a cell, with "\|" read as "|".
std::vector<std::string> codeSpans(std::string_view cell) {
  std::vector<std::string> spans;
  for (size_t open = cell.find('`'); open != std::string_view::npos;) {
    size_t close = cell.find('`', open + 1);
    if (close == std::string_view::npos) break;
    std::string span;
    for (size_t i = open + 1; i < close; ++i) {
      if (cell[i] == '\\' && i + 1 < close && cell[i + 1] == '|') ++i;
      span += cell[i];
    }
    spans.push_back(std::move(span));
    open = cell.find('`', close + 1);
  }
  return spans;
}

}  // namespace

std::vector<GuideRow> guideRows(std::string_view guide, std::string_view heading) {
  const std::vector<std::string_view> lines = markdownLines(guide);
  const std::string title = "## " + std::string(heading);
  std::vector<GuideRow> rows;
  // A missing heading leaves i at lines.size(), so the loop below never runs and the result is
  // empty.
  size_t i = 0;
  while (i < lines.size() && lines[i] != title) ++i;
  size_t rowOfTable = 0;  // 1 for a table's header row, 2 for the line under it
  for (++i; i < lines.size() && !lines[i].starts_with("## "); ++i) {
    if (!lines[i].starts_with('|')) {
      rowOfTable = 0;
      continue;
    }
    if (++rowOfTable <= 2) continue;
    rows.push_back({static_cast<int>(i) + 1, codeSpans(firstCell(lines[i]))});
  }
  return rows;
}

// Pairs every start with every later end, so uneven cuts come along with the wanted ones: "a: b
// (c)" gives "b" and "c", but also "c)".
std::vector<std::string_view> nestedParts(std::string_view text) {
  std::vector<size_t> starts = {0};
  std::vector<size_t> ends = {text.size()};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == ": ") starts.push_back(i + 2);
    if (text[i] == '(') starts.push_back(i + 1);
    if (text.substr(i, 2) == " (" || text[i] == ')') ends.push_back(i);
  }
  std::vector<std::string_view> parts;
  for (size_t start : starts) {
    for (size_t end : ends) {
      if (start < end) parts.push_back(text.substr(start, end - start));
    }
  }
  return parts;
}

// A "<" that meets another "<" before the next ">" stays as text: "a < b <path>" becomes "a < b
// <>".
std::string withBarePlaceholders(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t close = text[i] == '<' ? text.find('>', i + 1) : std::string_view::npos;
    if (close != std::string_view::npos && text.find('<', i + 1) > close) {
      out += "<>";
      i = close;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace tj::test
