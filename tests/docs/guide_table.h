// The console-line tables of an operators' guide (a Markdown file): the rows of every table in
// one section, each row read as the tool texts of its first column (its `code` spans).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tj::test {

struct GuideRow {
  int line = 0;                    // in the guide, from 1
  std::vector<std::string> texts;  // the first cell's code spans, in order
};

// The body rows of every table in the section headed "## <heading>" (up to the next "## "
// heading), in order; empty when the guide has no such section.
std::vector<GuideRow> guideRows(std::string_view guide, std::string_view heading);

// The parts of a row's text that an error's text can fill as a whole, where errors nest: the
// text itself, what follows each ": " (an operation's cause, a request's failure), and what
// stands inside each pair of parentheses or before " (" (a reason, a transport failure and
// its detail). "ReadDir /<folder>/: Propfind \"<url>\": connection refused (<detail>)" has
// among its parts "Propfind \"<url>\": connection refused (<detail>)", "connection refused"
// and "<detail>".
std::vector<std::string_view> nestedParts(std::string_view text);

// `text` with every placeholder (<path>, <路径>, ...) written as "<>": the guides name the
// variable parts in their own language.
std::string withBarePlaceholders(std::string_view text);

}  // namespace tj::test
