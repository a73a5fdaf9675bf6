// The links between the repository's Markdown files: every relative link leads to a file or
// folder of the repository, and a "#anchor" to a heading of the Markdown file it names, with the
// anchor GitHub makes for that heading. A guide moved, renamed or retitled shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "file_text.h"
#include "guides.h"
#include "markdown_text.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TJ_SOURCE_DIR;

// The Markdown files below `root`, build and package output and hidden folders left out.
std::vector<fs::path> markdownFiles(const fs::path& root) {
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() &&
        (name.starts_with('.') || name.starts_with("build") || name == "dist")) {
      // Without this the iterator would still descend into the folder on its next step; the
      // continue alone skips only the folder's own entry.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".md") files.push_back(it->path());
  }
  // Directory iteration has no specified order; sorting keeps the failures in the same order on
  // every machine.
  std::sort(files.begin(), files.end());
  return files;
}

// Turns "%" and two hex digits into one byte, so "%E8" becomes 14 * 16 + 8 = 232, and a Chinese
// character comes back as its UTF-8 bytes. A "%" without two hex digits after it is copied as it
// stands. The output is not decoded again: "%2541" gives "%41".
std::string percentDecoded(std::string_view text) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A colon counts as the end of a scheme only if letters, digits, "+", "." and "-" alone stand
// before it: "mailto:x" has one, "docs/a:b.md" does not because of the slash. Without a colon, a
// leading "//" marks a link to another host.
bool hasScheme(std::string_view target) {
  size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon == 0) return target.starts_with("//");
  return std::all_of(
      target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        // The cast is needed because std::isalnum is undefined for a negative char, which a byte
        // of UTF-8 text can be.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
      });
}

// What is wrong with each relative link of the files, one text per broken link
// ("docs/a.md:3: b.md#x: ..."); links with a scheme (https:, mailto:) are not followed.
std::vector<std::string> brokenLinks(const fs::path& root, const std::vector<fs::path>& files) {
  // Each link gets at most one text, for the first check it fails. The texts follow the order of
  // `files` and, within a file, that of markdownLinks.
  std::vector<std::string> broken;
  for (const fs::path& file : files) {
    const std::string text = fileText(file);
    for (const MarkdownLink& link : markdownLinks(text)) {
      if (hasScheme(link.target)) continue;
      const std::string where = file.lexically_relative(root).generic_string() + ":" +
                                std::to_string(link.line) + ": " + link.target + ": ";
      const size_t hash = link.target.find('#');
      // The target is split at "#" before it is decoded, so a "%23" stays part of the file name
      // instead of starting an anchor. Without a "#", substr(0, npos) takes the whole target.
      const std::string path = percentDecoded(link.target.substr(0, hash));
      const std::string anchor =
          hash == std::string::npos ? "" : percentDecoded(link.target.substr(hash + 1));
      // A bare "#x" points into the linking file itself, "/x" starts at the root, and any other
      // path starts at the linking file's folder.
      fs::path resolved = path.empty()          ? file
                          : path.front() == '/' ? root / path.substr(1)
                                                : file.parent_path() / path;
      // The ".." steps must be folded before the next check: from docs/guide.md, "../README.md"
      // stays inside the root, while "../../x" comes out as "../x" relative to it.
      resolved = resolved.lexically_normal();
      // Tested before existence, so a link to a file that happens to lie beside the checkout is
      // still reported.
      if (resolved.lexically_relative(root).generic_string().starts_with("..")) {
        broken.push_back(where + "leads out of the repository");
      } else if (!fs::exists(resolved)) {
        broken.push_back(where + "no such file or folder");
      } else if (!anchor.empty()) {
        if (resolved.extension() != ".md") {
          broken.push_back(where + "an anchor into a file that is not Markdown");
        } else if (!markdownAnchors(fileText(resolved)).contains(anchor)) {
          broken.push_back(where + "no heading of " +
                           resolved.lexically_relative(root).generic_string() +
                           " has the anchor \"" + anchor + "\"");
        }
      }
    }
  }
  return broken;
}

// A scan that found nothing would report no broken links and pass, so the test first requires
// three known files and more than ten links.
TEST(MarkdownLinks, EveryRelativeLinkOfTheRepositoryHolds) {
  std::vector<fs::path> files = markdownFiles(kSource);
  for (const char* guide : {"README.md", kChineseGuide, kEnglishGuide}) {
    EXPECT_NE(std::find(files.begin(), files.end(), kSource / guide), files.end())
        << guide << " is not among the Markdown files found";
  }
  size_t links = 0;
  for (const fs::path& file : files) links += markdownLinks(fileText(file)).size();
  EXPECT_GT(links, 10u) << "the scan found almost no links";
  // ADD_FAILURE does not end the test, so one run lists every broken link.
  for (const std::string& problem : brokenLinks(kSource, files)) ADD_FAILURE() << problem;
}

// The check itself, on a small tree: each kind of broken link is found, and sound ones pass.
TEST(MarkdownLinks, FindsEachKindOfBrokenLink) {
  TempDir root("tj-links");
  // The folder has to exist before the files are written, since std::ofstream does not create it.
  // Each stream is a temporary, closed at the end of its statement, so the contents are on disk
  // when brokenLinks reads them.
  fs::create_directories(root.path() / "docs");
  std::ofstream(root.path() / "LICENSE") << "MIT\n";
  // The two "Notes" headings get the anchors "notes" and "notes-1", so a link to "notes-2" must
  // fail.
  std::ofstream(root.path() / "docs/guide.md")
      << "# Guide\n\n## 设置：状态 1\n\n## Notes\n\n"
         "## Notes\n\nBack to [the start](../README.md).\n";
  std::ofstream(root.path() / "README.md")
      << "# Start\n\n"
         "[guide](docs/guide.md), [licence](LICENSE), [docs](docs/), [web](https://x.test/a.md)\n"
         "[settings](docs/guide.md#设置状态-1), "
         "[encoded](docs/guide.md#%E8%AE%BE%E7%BD%AE%E7%8A%B6%E6%80%81-1)\n"
         "[second notes](docs/guide.md#notes-1), [here](#start)\n"
         "[gone](docs/missing.md)\n"
         "[no heading](docs/guide.md#settings)\n"
         "[third notes](docs/guide.md#notes-2)\n"
         "[not markdown](LICENSE#top)\n"
         "[outside](../elsewhere.md)\n"
         "`[in code](nowhere.md)`\n";
  std::vector<std::string> broken =
      brokenLinks(root.path(), {root.path() / "README.md", root.path() / "docs/guide.md"});
  const std::vector<std::string> expected = {
      "README.md:6: docs/missing.md: no such file or folder",
      "README.md:7: docs/guide.md#settings: no heading of docs/guide.md has the anchor "
      "\"settings\"",
      "README.md:8: docs/guide.md#notes-2: no heading of docs/guide.md has the anchor \"notes-2\"",
      "README.md:9: LICENSE#top: an anchor into a file that is not Markdown",
      "README.md:10: ../elsewhere.md: leads out of the repository",
  };
  EXPECT_EQ(broken, expected);
}

// Punctuation is dropped but each space becomes its own "-": in "tj — period" the dash goes and
// the spaces around it leave "tj--period". The numbering of repeated headings is not covered here,
// as markdownAnchors adds it, not headingAnchor.
TEST(MarkdownLinks, AnchorsAreThoseGitHubMakes) {
  // Anchors as GitHub shows them on the rendered file.
  const struct {
    std::string heading;
    std::string anchor;
  } cases[] = {
      {"A run that hangs", "a-run-that-hangs"},
      {"On Windows: Task Scheduler", "on-windows-task-scheduler"},
      {"Warnings: the walk goes on", "warnings-the-walk-goes-on"},
      {"tj — period upload tally on a WebDAV share", "tj--period-upload-tally-on-a-webdav-share"},
      {"tj operators' guide", "tj-operators-guide"},
      {"Comments in tj.conf", "comments-in-tjconf"},
      {"The `ca` setting (PEM)", "the-ca-setting-pem"},
      {"See [the guide](docs/operating.md)", "see-the-guide"},
      {"snake_case and C++23", "snake_case-and-c23"},
      {"把密码加密保存（推荐）", "把密码加密保存推荐"},
      {"Linux：systemd 定时器或 cron", "linuxsystemd-定时器或-cron"},
      {"运行停止：状态 1", "运行停止状态-1"},
      {"tj.conf 中的注释", "tjconf-中的注释"},
      {"“引号”、顿号。句号", "引号顿号句号"},
  };
  for (const auto& c : cases) EXPECT_EQ(headingAnchor(c.heading), c.anchor) << c.heading;
}

// Line numbers count the fenced lines too, which is why "Third" is expected at 9 and the last link
// at 10.
TEST(MarkdownLinks, ReadsHeadingsAndLinksOutsideCode) {
  const std::string text =
      "# Title #\n"
      "Text with [a](a.md) and ![b](img/b.png \"title\") and [c](<c d.md>).\n"
      "`[not](code.md)` and ``[nor](code.md) ` `` but [e](e.md#x).\n"
      "[ref]: f.md\n"
      "   ```sh\n"
      "   # not a heading; [g](g.md)\n"
      "   ```\n"
      "#not a heading\n"
      "### Third ###\n"
      "[h](h_(1).md)\n";
  std::vector<std::string> targets;
  for (const MarkdownLink& link : markdownLinks(text)) {
    targets.push_back(std::to_string(link.line) + " " + link.target);
  }
  // A blank ends a plain target, which drops the title after img/b.png, but not one in angle
  // brackets, as in "c d.md". In "h_(1).md" the inner parentheses pair up, so only the last ")"
  // closes the link.
  EXPECT_EQ(targets, (std::vector<std::string>{"2 a.md", "2 img/b.png", "2 c d.md", "3 e.md#x",
                                               "4 f.md", "10 h_(1).md"}));
  std::vector<std::string> headings;
  for (const MarkdownHeading& h : markdownHeadings(text)) {
    headings.push_back(std::to_string(h.line) + " " + std::to_string(h.level) + " " + h.text);
  }
  // "#not a heading" is missing because no blank follows its "#", and the closing "#"s of the
  // other two are not part of their text.
  EXPECT_EQ(headings, (std::vector<std::string>{"1 1 Title", "9 3 Third"}));
}

}  // namespace
}  // namespace tj::test
