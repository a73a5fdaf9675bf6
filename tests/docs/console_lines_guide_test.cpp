// The console-line tables of both operators' guides against the source: every warning or fatal
// text the tool can print has a row in the English guide's table (docs/operating.md), and the
// Chinese guide (README.zh-CN.md) has the same rows.
//
// Why a scan of the source and not a list shared with the code: the messages are built where
// the failure is known, in every layer, mostly from a fixed text and a few values; a shared
// list would have to be kept beside them and a new message written in place would pass it by.
// The scan reads the fixed texts from the few forms that make or print a message (see
// source_messages.h), so a new fail("..."), makeError("..."), httpError(..., "...") or
// console::line("...") is seen by this test as soon as it is written. A text first kept in a
// variable and only later handed to one of these forms is not seen: such texts (the
// "environment variable TJ_SECERT" before a password failure) are listed by hand.
//
// Each message is matched as a whole pattern, its fixed pieces in order with a value (in the
// guide a placeholder such as <path>, or an example value) in each gap and nothing else:
//  - a whole console line (console::line, writeLine) must fit the whole of one row's text,
//    and of one row only;
//  - an error's text goes into a line behind an operation, a request or a reason, so it
//    must fit the whole of one of the parts where errors nest in a row's text: the text
//    itself, what follows a ": ", or what stands in parentheses or before " (" (see
//    nestedParts in guide_table.h).
// So a piece found by chance inside another row's text does not count as listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "file_text.h"
#include "guide_table.h"
#include "guides.h"
#include "source_messages.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TJ_SOURCE_DIR;

// Files that hold descriptions and nothing else: all of their texts are messages, printed as
// `form` says: the text at "{}" and a value at each "…".
struct DescriptionFile {
  std::string file;
  std::string form;
};
const std::vector<DescriptionFile> kDescriptionFiles = {
    {"src/http/transport_failure_text.cpp", "{}"},   // the transport failures
    {"src/http/request_check.cpp", "{}"},  // what is wrong with a request before it is sent
    // The operation words, printed with the path and the cause behind them.
    {"src/webdav/dav_error.cpp", "{} …: …"},
    {"src/cli/options.cpp", "{}"},  // the option parser's messages and the usage text
    {"src/cli/options.h", "{}"},    // the option's help text, the usage text's last line
};

// Texts the scan finds that the tool never prints as they stand.
struct NotPrinted {
  std::string file;
  std::string text;  // the message's pattern as shown(), "…" for a value
  std::string reason;
};
const std::vector<NotPrinted> kNotPrinted = {
    {"src/auth/passport_scheme.cpp", "Passport1.4 sign-in not tried again in one choice of scheme",
     "a factory's failure, which the choice of scheme passes over without showing it"},
    {"src/http/transport_failure_text.cpp", "…ms",
     "the unit of a handshake limit that is not whole seconds; tj's limit is 10 s, listed so"},
    {"src/http/request_check.cpp", "\\x",
     "how a byte is shown inside the invalid header field name text, which is listed"},
    {"src/http/client.cpp", "cancelled",
     "only requests run ahead of a walk that has ended are cancelled, and nothing of them is "
     "shown"},
    {"src/http/redirect.cpp", "the request body cannot be sent again",
     "the client hands a 307 or 308 back when the body has no replay source, before it asks "
     "for the redirected request; this only guards another caller"},
};

// The message as `form` prints it: `form`'s texts around the message's own pattern.
SourceMessage printedAs(SourceMessage message, std::string_view form) {
  const size_t at = form.find("{}");
  std::string_view after = form.substr(at + 2);
  for (size_t gap = after.find("…");; gap = after.find("…")) {
    std::string_view text = after.substr(0, gap);
    if (!text.empty()) {
      if (message.valueAfter) {
        message.pieces.emplace_back(text);
      } else {
        message.pieces.back() += text;
      }
      message.valueAfter = false;
    }
    if (gap == std::string_view::npos) break;
    message.valueAfter = true;
    after.remove_prefix(gap + std::string_view("…").size());
  }
  return message;
}

std::vector<SourceMessage> sourceMessages() {
  std::vector<SourceMessage> all;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    const fs::path& path = entry.path();
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    std::string file = path.lexically_relative(kSource).generic_string();
    auto description = std::find_if(kDescriptionFiles.begin(), kDescriptionFiles.end(),
                                    [&](const DescriptionFile& d) { return d.file == file; });
    const bool descriptionsOnly = description != kDescriptionFiles.end();
    for (SourceMessage& message : messagesOfSource(fileText(path), file, descriptionsOnly)) {
      all.push_back(descriptionsOnly ? printedAs(std::move(message), description->form)
                                     : std::move(message));
    }
  }
  return all;
}

bool isNotPrinted(const SourceMessage& message) {
  return std::any_of(kNotPrinted.begin(), kNotPrinted.end(), [&](const NotPrinted& n) {
    return n.file == message.file && message.shown() == n.text;
  });
}

std::vector<GuideRow> englishRows() {
  return guideRows(fileText(kSource / kEnglishGuide), kEnglishConsoleLines);
}

std::vector<GuideRow> chineseRows() {
  return guideRows(fileText(kSource / kChineseGuide), kChineseConsoleLines);
}

// Whether one of the row's texts is listed for the message: whole, for a whole line, or
// in one of the places where an error's text goes.
bool rowLists(const GuideRow& row, const SourceMessage& message) {
  return std::any_of(row.texts.begin(), row.texts.end(), [&](const std::string& text) {
    if (message.wholeLine) return message.matches(text);
    std::vector<std::string_view> parts = nestedParts(text);
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return message.matches(part); });
  });
}

TEST(ConsoleLinesGuide, ListsEveryMessageTheSourceCanPrint) {
  std::vector<GuideRow> rows = englishRows();
  ASSERT_GT(rows.size(), 10u) << kEnglishGuide << " has no console-line table";
  std::vector<SourceMessage> messages = sourceMessages();
  ASSERT_GT(messages.size(), 50u) << "the scan of the source found too little";
  for (const SourceMessage& message : messages) {
    if (isNotPrinted(message)) continue;
    std::vector<int> listing;
    for (const GuideRow& row : rows) {
      if (rowLists(row, message)) listing.push_back(row.line);
    }
    EXPECT_FALSE(listing.empty()) << message.file << ":" << message.line << " can print \""
                                  << message.shown()
                                  << "\" (… a value), which no row of the console-line table of "
                                  << kEnglishGuide << " lists as a whole"
                                  << (message.wholeLine ? " line" : " text");
    if (message.wholeLine && listing.size() > 1) {
      ADD_FAILURE() << message.file << ":" << message.line << " prints the line \""
                    << message.shown() << "\", which " << listing.size() << " rows of "
                    << kEnglishGuide << " list (lines " << testing::PrintToString(listing)
                    << "): give it one row";
    }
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
    EXPECT_EQ(en, zh) << kEnglishGuide << " line " << english[i].line << ", " << kChineseGuide
                      << " line " << chinese[i].line;
    EXPECT_FALSE(en.empty()) << kEnglishGuide << " line " << english[i].line
                             << ": a row without the tool's text in `code`";
  }
  EXPECT_EQ(english.size(), chinese.size())
      << "rows in " << kEnglishGuide << " and " << kChineseGuide;
}

TEST(ConsoleLinesGuide, TheScansListsStillFitTheSource) {
  for (const DescriptionFile& d : kDescriptionFiles) {
    EXPECT_TRUE(fs::exists(kSource / d.file)) << d.file << " is gone: update the list";
  }
  std::vector<SourceMessage> messages = sourceMessages();
  for (const NotPrinted& n : kNotPrinted) {
    bool found = std::any_of(messages.begin(), messages.end(), [&](const SourceMessage& m) {
      return m.file == n.file && m.shown() == n.text;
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
    // Each message's pattern, "…" for a value; "line: " before a whole console line.
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a failure with values in it",
       R"(return fail("settings file " + path + " line " + std::to_string(n) + " gone");)",
       false,
       {"settings file … line … gone"}},
      {"neighbouring literals join, escapes are read",
       "x = makeError(\"a \\\"b\\\" \" \"c\\x41\");",
       false,
       {"a \"b\" cA"}},
      {"a raw literal", "fail(R\"x(raw \"text\")x\" + name);", false, {"raw \"text\"…"}},
      {"only the description argument holds text",
       R"(return fail(httpError(method, url, "stopped after " + n + " redirects"));)",
       false,
       {"stopped after … redirects"}},
      {"a console line: its values joined by blanks into one line",
       R"(console::line(folder, "上传成功数量为：", ok, "失败数量为：", filtered);)",
       false,
       {"line: …上传成功数量为： … 失败数量为：…"}},
      {"a line written whole",
       R"(console::writeLine("TODO handle MOVE - " + path + " multistatus result " + *report);)",
       false,
       {"line: TODO handle MOVE - … multistatus result…"}},
      {"a text the file names stands where its name does",
       R"(constexpr const char* kHead = "TODO handle MOVE - ";
          console::writeLine(kHead + path + " multistatus result " + *report + kOther);)",
       false,
       {"line: TODO handle MOVE - … multistatus result…"}},
      {"both branches of a choice",
       R"(failWith(rc == 4 ? "out of memory" : "zlib broke");)",
       false,
       {"out of memory", "zlib broke"}},
      {"a text nested in another call is no line of its own",
       R"(console::line(errorText(makeError("path longer than " + n))))",
       false,
       {"path longer than…"}},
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
      {"a blank at a text's end stands for a value that follows",
       R"(std::string text = "Usage of "; text += program;)",
       true,
       {"Usage of…"}},
      {"a text over several lines gives one message per line, without its indentation",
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
      shown.push_back((m.wholeLine ? "line: " : "") + m.shown());
    }
    EXPECT_EQ(shown, c.expected) << c.name;
  }
}

TEST(MessageScan, APatternMatchesOnlyAWholeText) {
  const SourceMessage settings{.file = "x.cpp", .pieces = {"settings file ", " line ", " gone"}};
  const SourceMessage word{.file = "x.cpp", .pieces = {"MOVE ", ": "}, .valueAfter = true};
  const SourceMessage warning{.file = "x.cpp", .pieces = {"Warning: ", " refused"}};
  const SourceMessage unit{.file = "x.cpp", .pieces = {"s"}, .valueBefore = true};
  const struct {
    const SourceMessage& message;
    std::string text;
    bool matches;
  } cases[] = {
      {settings, "settings file <file> line <n> gone", true},
      {settings, "settings file <file> gone", false},
      {settings, "line <n> gone: settings file <file>", false},
      {settings, "settings file <file> line <n> gone for good", false},
      {settings, "old settings file <file> line <n> gone", false},
      {settings, "settings file  line <n> gone", false},  // a value is never nothing
      {word, "MOVE <path>: <status>", true},
      {word, "MOVE <path>", false},
      {word, "TODO handle MOVE - <path> multistatus result <reply>", false},
      {warning, "Warning: <path> refused", true},
      {warning, "Warning: invalid byte 0x<HH> in a cookie value; dropping invalid bytes", false},
      {warning, "connection refused (<detail>)", false},
      {unit, "handshake timed out after 10 s", true},
      {unit, "s", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.message.matches(c.text), c.matches) << c.message.shown() << " against " << c.text;
  }
}

TEST(GuideTable, NestedPartsAreWhereAnErrorsTextGoes) {
  const std::string text = R"(ReadDir /<folder>/: Propfind "<url>": connection refused (<detail>))";
  std::vector<std::string_view> parts = nestedParts(text);
  for (std::string_view part :
       {std::string_view(text), std::string_view("connection refused"),
        std::string_view("<detail>"), std::string_view(R"(Propfind "<url>": connection refused)"),
        std::string_view(R"(Propfind "<url>": connection refused (<detail>))")}) {
    EXPECT_NE(std::find(parts.begin(), parts.end(), part), parts.end()) << part;
  }
  for (std::string_view part : {"ReadDir", "Propfind", "ReadDir /<folder>/", "refused"}) {
    EXPECT_EQ(std::find(parts.begin(), parts.end(), part), parts.end()) << part;
  }
}

}  // namespace
}  // namespace tj::test
