// The console-line tables of both guides against the source: every warning or fatal text the
// tool can print has a row in README.md's table, and README.zh-CN.md has the same rows.
//
// Why a scan of the source and not a list shared with the code: the messages are built where
// the failure is known, in every layer, mostly from a fixed text and a few values; a shared
// list would have to be kept beside them and a new message written in place would pass it by.
// The scan reads the fixed texts from the few forms that make or print a message (see
// source_messages.h), so a new fail("..."), makeError("..."), httpError(..., "...") or
// console::line("...") is seen by this test as soon as it is written. A text first kept in a
// variable and only later handed to one of these forms is not seen: such texts (the
// "environment variable TJ_SECERT" before a password failure) are listed by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "file_text.h"
#include "guide_table.h"
#include "source_messages.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TJ_SOURCE_DIR;

// Files that hold descriptions and nothing else: all of their texts are messages.
const std::set<std::string> kDescriptionFiles = {
    "src/http/failure_text.cpp",   // the transport failures
    "src/http/request_check.cpp",  // what is wrong with a request before it is sent
    "src/webdav/dav_error.cpp",    // the operation words
    "src/cli/options.cpp",         // the option parser's messages and the usage text
    "src/cli/options.h",           // the option's help text, the usage text's last line
};

// Texts the scan finds that the tool never prints as they stand.
struct NotPrinted {
  std::string file;
  std::string text;  // the message's first fixed piece
  std::string reason;
};
const std::vector<NotPrinted> kNotPrinted = {
    {"src/webdav/dav_error.cpp", "Connect",
     "the walk ignores the result of the first request, so no line starts with this word"},
    {"src/auth/auth_error.cpp", "authentication failed, change algorithm",
     "a signal between the credential schemes, always answered by choosing a scheme anew"},
    {"src/auth/passport_scheme.cpp", "Passport1.4 sign-in not tried again in one choice of scheme",
     "a factory's failure, which the choice of scheme passes over without showing it"},
    {"src/http/failure_text.cpp", "ms",
     "the unit of a handshake limit that is not whole seconds; tj's limit is 10 s, listed so"},
    {"src/http/request_check.cpp", "\\x",
     "how a byte is shown inside the invalid header field name text, which is listed"},
};

std::vector<SourceMessage> sourceMessages() {
  std::vector<SourceMessage> all;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    const fs::path& path = entry.path();
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    std::string file = path.lexically_relative(kSource).generic_string();
    auto found = messagesOfSource(fileText(path), file, kDescriptionFiles.contains(file));
    all.insert(all.end(), found.begin(), found.end());
  }
  return all;
}

bool isNotPrinted(const SourceMessage& message) {
  return std::any_of(kNotPrinted.begin(), kNotPrinted.end(), [&](const NotPrinted& n) {
    return n.file == message.file && !message.pieces.empty() && message.pieces[0] == n.text;
  });
}

std::vector<GuideRow> englishRows() {
  return guideRows(fileText(kSource / "README.md"), "Console lines and exit status");
}

std::vector<GuideRow> chineseRows() {
  return guideRows(fileText(kSource / "README.zh-CN.md"), "显示的内容");
}

TEST(ConsoleLinesGuide, ListsEveryMessageTheSourceCanPrint) {
  std::vector<GuideRow> rows = englishRows();
  ASSERT_GT(rows.size(), 10u) << "README.md has no console-line table";
  std::vector<SourceMessage> messages = sourceMessages();
  ASSERT_GT(messages.size(), 50u) << "the scan of the source found too little";
  for (const SourceMessage& message : messages) {
    if (isNotPrinted(message)) continue;
    bool listed = std::any_of(rows.begin(), rows.end(), [&](const GuideRow& row) {
      return std::any_of(row.texts.begin(), row.texts.end(),
                         [&](const std::string& text) { return message.foundIn(text); });
    });
    EXPECT_TRUE(listed) << message.file << ":" << message.line << " can print \"" << message.shown()
                        << "\", which no row of README.md's console-line table lists";
  }
}

TEST(ConsoleLinesGuide, ChineseGuideHasTheSameRowsInTheSameOrder) {
  std::vector<GuideRow> english = englishRows();
  std::vector<GuideRow> chinese = chineseRows();
  ASSERT_FALSE(english.empty());
  size_t common = std::min(english.size(), chinese.size());
  for (size_t i = 0; i < common; ++i) {
    std::vector<std::string> en, zh;
    for (const std::string& t : english[i].texts) en.push_back(withBarePlaceholders(t));
    for (const std::string& t : chinese[i].texts) zh.push_back(withBarePlaceholders(t));
    EXPECT_EQ(en, zh) << "README.md line " << english[i].line << ", README.zh-CN.md line "
                      << chinese[i].line;
    EXPECT_FALSE(en.empty()) << "README.md line " << english[i].line
                             << ": a row without the tool's text in `code`";
  }
  EXPECT_EQ(english.size(), chinese.size()) << "rows in README.md and README.zh-CN.md";
}

TEST(ConsoleLinesGuide, TheScansListsStillFitTheSource) {
  for (const std::string& file : kDescriptionFiles) {
    EXPECT_TRUE(fs::exists(kSource / file)) << file << " is gone: update the list";
  }
  std::vector<SourceMessage> messages = sourceMessages();
  for (const NotPrinted& n : kNotPrinted) {
    bool found = std::any_of(messages.begin(), messages.end(), [&](const SourceMessage& m) {
      return m.file == n.file && !m.pieces.empty() && m.pieces[0] == n.text;
    });
    EXPECT_TRUE(found) << n.file << " no longer has \"" << n.text << "\": drop it from the list";
  }
}

// The scan itself, on small sources: what it must take as a message and what it must not.
TEST(MessageScan, ReadsTheFixedTextsOfEachForm) {
  struct Case {
    std::string name;
    std::string source;
    bool descriptionsOnly;
    std::vector<std::string> expected;  // each message's pieces joined by "…"
  };
  const std::vector<Case> cases = {
      {"a failure with values in it",
       R"(return fail("settings file " + path + " line " + std::to_string(n) + " gone");)",
       false,
       {"settings file…line…gone"}},
      {"neighbouring literals join, escapes are read",
       "x = makeError(\"a \\\"b\\\" \" \"c\\x41\");",
       false,
       {"a \"b\" cA"}},
      {"a raw literal", "fail(R\"x(raw \"text\")x\" + name);", false, {"raw \"text\""}},
      {"only the description argument holds text",
       R"(return fail(httpError(method, url, "stopped after " + n + " redirects"));)",
       false,
       {"stopped after…redirects"}},
      {"a console line: each value is its own text",
       R"(console::line(folder, "上传成功数量为：", ok, "失败数量为：", filtered);)",
       false,
       {"上传成功数量为：", "失败数量为："}},
      {"both branches of a choice",
       R"(failWith(rc == 4 ? "out of memory" : "zlib broke");)",
       false,
       {"out of memory", "zlib broke"}},
      {"a text nested in another call",
       R"(fail(davError(w, p, makeError("path longer than " + n))))",
       false,
       {"path longer than"}},
      {"outside a message call nothing counts",
       R"(request.headers.set("Depth", "1"); std::string s = "text";)",
       false,
       {}},
      {"comments, characters and directives are not texts",
       "#include \"x.h\"\n// fail(\"no\")\n/* fail(\"no\") */ char c = '\"'; fail(\"yes\");",
       false,
       {"yes"}},
      {"in a descriptions file every text counts, but not what is compared or searched",
       R"(if (name == "help") return "bad name"; if (d.starts_with("Too large")) x = "big";)",
       true,
       {"bad name", "big"}},
      {"a text over several lines gives one message per line",
       R"(text += ":\n  -date string\n    \t";)",
       true,
       {"-date string"}},
      {"texts without a letter are left out",
       R"src(fail(what + " (" + detail + ")");)src",
       false,
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> shown;
    for (const SourceMessage& m : messagesOfSource(c.source, "x.cpp", c.descriptionsOnly)) {
      shown.push_back(m.shown());
    }
    EXPECT_EQ(shown, c.expected) << c.name;
  }
}

TEST(MessageScan, FindsTheFixedPiecesInOrderAroundPlaceholders) {
  SourceMessage message{.file = "x.cpp", .line = 1, .pieces = {"settings file", "line", "gone"}};
  EXPECT_TRUE(message.foundIn("settings file <file> line <n> gone"));
  EXPECT_FALSE(message.foundIn("settings file <file> gone"));
  EXPECT_FALSE(message.foundIn("line <n> gone: settings file <file>"));
}

}  // namespace
}  // namespace tj::test
