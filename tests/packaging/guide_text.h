// Small readers for the release's text files: Markdown tables of the guides and the sections of
// a manual page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tj::test {

// The text split into lines, without their line ends.
std::vector<std::string> textLines(std::string_view text);

// The cells of one Markdown table row ("| a | b |"), trimmed; a "|" inside `code` does not
// split. Empty when the line is not a table row.
std::vector<std::string> tableCells(std::string_view line);

// The texts between backticks in a cell, in order.
std::vector<std::string> codeSpans(std::string_view cell);

// Every table of a Markdown text: its header cells and its body rows' cells.
struct MarkdownTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};
std::vector<MarkdownTable> markdownTables(std::string_view text);

// The lines of a manual page's section ".SH <name>" up to the next ".SH".
std::vector<std::string> manSection(std::string_view page, std::string_view name);

// The words of a roff request line after the request (".BR a \" (\" b )" gives a, " (", b, ")").
std::vector<std::string> roffArguments(std::string_view line);

// The tags of a section's .TP entries: the line after each ".TP".
std::vector<std::string> manTags(const std::vector<std::string>& section);

}  // namespace tj::test
