// Headings, anchors and links of a Markdown file, read the way GitHub shows the file: enough of
// the syntax for the repository's guides, not a whole Markdown reader.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tj::test {

// The file's lines, each without its line end ("\n" or "\r\n").
std::vector<std::string_view> markdownLines(std::string_view markdown);

struct MarkdownHeading {
  int line = 0;      // in the file, from 1
  int level = 0;     // 1 for "#", 2 for "##", ...
  std::string text;  // as written, without the "#"s and the blanks around it
};

// The headings written "## Text", outside fenced code blocks, in order.
std::vector<MarkdownHeading> markdownHeadings(std::string_view markdown);

// The anchor GitHub gives a heading: the text as shown (a link as its text, HTML tags left out),
// lower-cased, without punctuation and symbols (but "-" and "_"), each blank written "-".
// "## Linux：systemd 定时器或 cron" gives "linuxsystemd-定时器或-cron".
std::string headingAnchor(std::string_view headingText);

// Every anchor a link can name in the file: each heading's, the second of two equal ones with
// "-1" added, the third with "-2", and so on; and the id or name of each <a> tag.
std::set<std::string> markdownAnchors(std::string_view markdown);

struct MarkdownLink {
  int line = 0;
  std::string target;  // as written, e.g. "docs/operating.md#settings"
};

// The targets of the inline links and images ("[text](target)", "![alt](target)") and of the
// link reference definitions ("[name]: target"), outside code spans and fenced code blocks.
std::vector<MarkdownLink> markdownLinks(std::string_view markdown);

}  // namespace tj::test
