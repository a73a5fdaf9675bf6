// The run report (setting "report"), through whole runs of the tool over the in-memory share.
// What the tool writes is read by Python's own csv and json modules (read_report.py, which
// also checks the form: byte order mark, RFC 4180 quoting, CR LF, "format": 1) and compared
// with what the share holds, as this file states it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "base64.h"
#include "fake_dav_tree.h"
#include "fake_share.h"
#include "file_text.h"
#include "memory_bounds.h"
#include "required_program.h"
#include "run_tool.h"
#include "sample_tree.h"
#include "temp_dir.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::StartsWith;

const std::string kStart(kStartFolder);
const std::string kSuccess(kSuccessMarker);
const std::string kFiltered(kFilteredMarker);
const fs::path kReader = fs::path(TJ_SOURCE_DIR) / "tests" / "e2e" / "read_report.py";
constexpr const char* kUser = "ops@example.com";
constexpr const char* kPassword = "Report-pw-4711";

Environment pathOnly() {
  const char* path = std::getenv("PATH");
  return {{"PATH", path ? path : "/usr/bin:/bin"}};
}

bool pythonRuns() {
  return runProcess({"python3", "-c", "import csv, json"}, pathOnly()).exitCode == 0;
}

// --- What read_report.py prints, and what this file expects it to print ---

std::string text(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "s";
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}
std::string number(std::int64_t value) {
  return "i" + std::to_string(value);
}
const std::string kNull = "-";

template <class T>
std::string numberOrNull(const std::optional<T>& value) {
  return value ? number(*value) : kNull;
}

// A spreadsheet must never take a cell for a formula: the CSV form puts a "'" before a text
// that begins like one.
std::string guarded(const std::string& cell) {
  const bool formula = !cell.empty() && std::string("=+-@\t\r").find(cell[0]) != std::string::npos;
  return formula ? "'" + cell : cell;
}

enum class Form { Csv, Json };

std::string formName(Form form) {
  return form == Form::Csv ? "csv" : "json";
}

// One file line's record as the report must give it.
struct Row {
  std::string path;
  std::string readPath;
  std::string move = "not_needed";
  std::optional<int> moveStatus = {};
  std::optional<std::string> moveError = {};
  std::string read = "done";
  std::optional<int> readStatus = {};
  std::optional<std::string> readError = {};
  std::int64_t success = 0;
  std::int64_t filtered = 0;
  std::optional<std::int64_t> bytes = {};
};

std::string fileLine(const Row& row, Form form) {
  auto cell = [&](const std::string& value) {
    return text(form == Form::Csv ? guarded(value) : value);
  };
  auto optionalCell = [&](const std::optional<std::string>& value) {
    return value ? cell(*value) : kNull;
  };
  std::vector<std::string> items = {"file",
                                    cell(row.path),
                                    cell(row.readPath),
                                    text(row.move),
                                    numberOrNull(row.moveStatus),
                                    optionalCell(row.moveError),
                                    text(row.read),
                                    numberOrNull(row.readStatus),
                                    optionalCell(row.readError),
                                    number(row.success),
                                    number(row.filtered),
                                    numberOrNull(row.bytes)};
  std::string line;
  for (const std::string& item : items) line += (line.empty() ? "" : "\t") + item;
  return line;
}

std::string totalsLine(const std::vector<Row>& rows, const std::string& startFolder,
                       const std::optional<std::string>& fatal, Form form) {
  std::int64_t success = 0, filtered = 0, bytes = 0;
  for (const Row& row : rows) {
    success += row.success;
    filtered += row.filtered;
    bytes += row.bytes.value_or(0);
  }
  auto cell = [&](const std::string& value) {
    return text(form == Form::Csv ? guarded(value) : value);
  };
  return "totals\t" + cell(startFolder) + "\t" + number(success) + "\t" + number(filtered) + "\t" +
         number(bytes) + "\t" + (fatal ? cell(*fatal) : kNull);
}

// What Python's readers found in the report, split into its meta lines (by name) and the
// rest, in order.
struct ReadReport {
  bool read = false;
  std::string problem;
  std::map<std::string, std::string> meta;
  std::vector<std::string> lines;
};

ReadReport readReport(const fs::path& file) {
  RunResult python = runProcess({"python3", kReader.string(), file.string()}, pathOnly());
  ReadReport report;
  report.read = python.exitCode == 0;
  report.problem = python.err;
  std::istringstream out(python.out);
  for (std::string line; std::getline(out, line);) {
    if (line.starts_with("meta\t")) {
      size_t tab = line.find('\t', 5);
      report.meta[line.substr(5, tab - 5)] = line.substr(tab + 1);
    } else {
      report.lines.push_back(line);
    }
  }
  return report;
}

std::vector<std::string> expectedLines(const std::vector<Row>& rows, const std::string& start,
                                       const std::optional<std::string>& fatal, Form form) {
  std::vector<std::string> lines;
  for (const Row& row : rows) lines.push_back(fileLine(row, form));
  lines.push_back(totalsLine(rows, start, fatal, form));
  return lines;
}

// The names in a folder, sorted: what a run left beside the report.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string content(int success, int filtered) {
  std::string text = "2024/04/01 08:00:00 start\n";
  for (int i = 0; i < success; ++i) text += "img" + std::to_string(i) + ".jpg " + kSuccess + "\n";
  for (int i = 0; i < filtered; ++i) text += "doc" + std::to_string(i) + ".pdf " + kFiltered + "\n";
  return text;
}

std::int64_t size(const std::string& bytes) {
  return static_cast<std::int64_t>(bytes.size());
}

// --- A share whose files meet every outcome ---

// Below the start folder: files moved and not, a ".log" with its ".txt" twin, moves the share
// refuses (403 not allowed, 423 locked), reads that fail with a status and part-way.
struct OutcomeShare {
  const std::string moved = content(2, 1);
  const std::string plain = content(0, 1);
  const std::string twinLog = content(1, 0);
  const std::string twinTxt = content(5, 5);
  const std::string refused = content(3, 3);
  FakeDavTree tree;

  OutcomeShare() {
    tree.addFile(kStart + "/2024_04_01.log", moved);
    tree.addFile(kStart + "/2024_04_02.txt", plain);
    tree.addFile(kStart + "/2024_03_01.log", content(9, 9));  // another period
    tree.addFile(kStart + "/a/2024_04_a.log", twinLog);
    tree.addFile(kStart + "/a/2024_04_a.txt", twinTxt);
    tree.addFile(kStart + "/b/2024_04_403.log", refused);
    tree.addFile(kStart + "/b/2024_04_423.log", refused);
    tree.addFile(kStart + "/b/2024_04_500.txt", refused);
    tree.addFile(kStart + "/b/2024_04_cut.txt", refused);
    tree.addFolder(kStart + "/c");
    tree.setOverride([](const RecordedRequest& r) -> std::optional<ScriptedReply> {
      const std::string path = decodePercent(r.path());
      if (r.method == "MOVE" && path.ends_with("/2024_04_403.log")) {
        return ScriptedReply::withStatus(403);
      }
      if (r.method == "MOVE" && path.ends_with("/2024_04_423.log")) {
        return ScriptedReply::withStatus(423);
      }
      if (r.method == "GET" && path.ends_with("/2024_04_500.txt")) {
        return ScriptedReply::withStatus(500);
      }
      if (r.method == "GET" && path.ends_with("/2024_04_cut.txt")) {
        return ScriptedReply{.body = std::string(4096, 'x'),
                             .fault = ScriptedReply::Fault::TruncateBody};
      }
      return std::nullopt;
    });
  }

  // The records of a run, in the order of its file lines. `cutRead`: the error of the read
  // that broke off, as the console showed it (its wording is the HTTP library's).
  std::vector<Row> rows(bool trial, const std::string& cutRead) const {
    const std::string s = kStart;
    auto renamed = [&](const std::string& log) {
      return trial ? log : log.substr(0, log.size() - 4) + ".txt";
    };
    const std::string moveDone = trial ? "left_out" : "done";
    std::vector<Row> rows = {
        {.path = s + "/2024_04_01.log",
         .readPath = renamed(s + "/2024_04_01.log"),
         .move = moveDone,
         .success = 2,
         .filtered = 1,
         .bytes = size(moved)},
        {.path = s + "/2024_04_02.txt",
         .readPath = s + "/2024_04_02.txt",
         .filtered = 1,
         .bytes = size(plain)},
        // The ".log" comes first: moved onto its twin (in a trial run read where it lies),
        // and the twin, handled under that name already, is not read again.
        {.path = s + "/a/2024_04_a.log",
         .readPath = renamed(s + "/a/2024_04_a.log"),
         .move = moveDone,
         .success = 1,
         .bytes = size(twinLog)},
        {.path = s + "/a/2024_04_a.txt",
         .readPath = s + "/a/2024_04_a.txt",
         .read = "already_handled"},
    };
    for (const char* status : {"403", "423"}) {
      const std::string log = s + "/b/2024_04_" + status + ".log";
      if (trial) {
        rows.push_back({.path = log,
                        .readPath = log,
                        .move = "left_out",
                        .success = 3,
                        .filtered = 3,
                        .bytes = size(refused)});
      } else {
        // Not moved: the new name is read, and is not there.
        const std::string txt = renamed(log);
        rows.push_back({.path = log,
                        .readPath = txt,
                        .move = "failed",
                        .moveStatus = std::stoi(status),
                        .moveError = "MOVE " + log + ": " + status,
                        .read = "failed",
                        .readStatus = 404,
                        .readError = "ReadFile " + txt + ": 404"});
      }
    }
    rows.push_back({.path = s + "/b/2024_04_500.txt",
                    .readPath = s + "/b/2024_04_500.txt",
                    .read = "failed",
                    .readStatus = 500,
                    .readError = "ReadFile " + s + "/b/2024_04_500.txt: 500"});
    rows.push_back({.path = s + "/b/2024_04_cut.txt",
                    .readPath = s + "/b/2024_04_cut.txt",
                    .read = "failed",
                    .readError = cutRead});
    return rows;
  }
};

struct ReportRun {
  RunResult result;
  ReadReport report;
};

ReportRun runWithReport(const std::string& davUrl, const fs::path& report, Environment extra = {}) {
  Environment env{{"TJ_WEBDAV", davUrl}, {"TJ_REPORT", report.string()}, {"TZ", "CST-8"}};
  for (auto& [name, value] : extra) env[name] = value;
  ReportRun run{runTool({"-date", "2024_04"}, env), {}};
  run.report = readReport(report);
  return run;
}

// The file lines among a run's console lines: those of the share's paths but the totals.
size_t fileLinesOf(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.starts_with(start + "/") && !l.starts_with(start + " ");
  }));
}

class RunReport : public testing::TestWithParam<Form> {
 protected:
  void SetUp() override { TJ_REQUIRE_INSTALLED(pythonRuns(), "python3"); }
};

INSTANTIATE_TEST_SUITE_P(Forms, RunReport, testing::Values(Form::Csv, Form::Json),
                         [](const auto& test) { return formName(test.param); });

// Each file line has its record, in the order of the lines: its paths, what came of its move
// and its read, its counts and size; the totals are the totals line's; the report replaced
// the earlier one, nothing is left beside it, and it holds no credentials. A trial run leaves every
// move out and reads the ".log" files where they lie.
TEST_P(RunReport, EveryFileLineHasItsRecord) {
  for (bool trial : {false, true}) {
    SCOPED_TRACE(trial ? "trial run" : "real run");
    OutcomeShare share;
    share.tree.requireBasic(kUser, kPassword);
    FakeShare server(share.tree.handler());
    TempDir dir;
    const fs::path report = dir.path() / ("月报." + formName(GetParam()));
    std::ofstream(report) << "the earlier report";

    ReportRun run = runWithReport(
        server.baseUrl() + "/dav", report,
        {{"TJ_DRY_RUN", trial ? "1" : "0"}, {"TJ_USER", kUser}, {"TJ_SECERT", kPassword}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_TRUE(run.report.read) << run.report.problem;
    const std::vector<std::string> lines = messages(run.result.err);
    auto cut = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("Get \"") &&
             line.find("/b/2024_04_cut.txt\": reply body cut short") != std::string::npos;
    });
    ASSERT_NE(cut, lines.end()) << run.result.err;

    const std::vector<Row> rows = share.rows(trial, *cut);
    EXPECT_EQ(run.report.lines, expectedLines(rows, kStart, std::nullopt, GetParam()));
    EXPECT_EQ(fileLinesOf(lines, kStart), rows.size()) << run.result.err;
    EXPECT_EQ(lines.back(), kStart + " 上传成功数量为： " + std::to_string(trial ? 9 : 3) +
                                " 失败数量为： " + std::to_string(trial ? 8 : 2));
    EXPECT_THAT(namesIn(dir.path()), ElementsAre(report.filename().string()));
    EXPECT_EQ(share.tree.exists(kStart + "/2024_04_01.txt"), !trial);
    const std::string written = fileText(report);
    for (const std::string& secret :
         {std::string(kPassword), base64(std::string(kUser) + ":" + kPassword)}) {
      EXPECT_EQ(written.find(secret), std::string::npos) << secret;
    }

    if (GetParam() == Form::Json) {
      const auto& meta = run.report.meta;
      EXPECT_EQ(meta.at("period"), text("2024_04"));
      EXPECT_EQ(meta.at("trial_run"), trial ? "true" : "false");
      EXPECT_EQ(meta.at("parallel"), number(1));
      EXPECT_EQ(meta.at("finished"), "true");
      // Every request the share saw, and no wait.
      EXPECT_EQ(meta.at("requests"), number(static_cast<long long>(server.requests().size())));
      EXPECT_EQ(meta.at("waits"), number(0));
      // Local time with its offset (TZ is eight hours east of UTC), the end not before the start.
      const std::regex iso("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+08:00");
      for (const char* name : {"started", "ended"}) {
        ASSERT_TRUE(meta.contains(name)) << name;
        EXPECT_EQ(meta.at(name)[0], 's');
      }
      auto timeOf = [&](const char* name) {
        std::string hex = meta.at(name).substr(1), time;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
          time += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        return time;
      };
      EXPECT_TRUE(std::regex_match(timeOf("started"), iso)) << timeOf("started");
      EXPECT_TRUE(std::regex_match(timeOf("ended"), iso)) << timeOf("ended");
      EXPECT_LE(timeOf("started"), timeOf("ended"));
    }
  }
}

// Names as a share may send them: Chinese, a comma, a quote, a line break, a formula, bytes
// that are not UTF-8, a name that spells those bytes out with backslashes, control bytes and
// invisible direction marks. Each is its own
// text in the report, valid in its form; under a start folder that begins like a formula, no
// CSV cell can be taken for one.
TEST_P(RunReport, NamesFromTheShareStayDistinctTexts) {
  const std::string start = "=cmd|' /C calc'!A0/机电学院";
  const std::string body = content(1, 2);
  const std::vector<std::string> names = {
      "2024_04_中文,逗号.txt",          "2024_04_\"引号\".txt",      "2024_04_line\nbreak.txt",
      "=cmd|' /C calc'!A0 2024_04.txt", "2024_04_\xff\xfe.txt",      "2024_04_\\xff\\xfe.txt",
      "2024_04_\x1b[2J\x07.txt",        "2024_04_a\xe2\x80\x8e.txt", "2024_04_b\xe2\x80\xae.txt"};
  // As the report shows them: bytes that are not UTF-8, and so every backslash of such a
  // name, as the console shows them; a backslash, a control byte or a direction mark in any
  // name likewise, so that no name looks like another in a spreadsheet.
  const std::vector<std::string> shown = {
      "2024_04_中文,逗号.txt",          "2024_04_\"引号\".txt",   "2024_04_line\nbreak.txt",
      "=cmd|' /C calc'!A0 2024_04.txt", "2024_04_\\xff\\xfe.txt", "2024_04_\\\\xff\\\\xfe.txt",
      "2024_04_\\x1b[2J\\x07.txt",      "2024_04_a\\u{200e}.txt", "2024_04_b\\u{202e}.txt"};
  FakeDavTree tree;
  std::vector<Row> rows;
  for (size_t i = 0; i < names.size(); ++i) {
    tree.addFile(start + "/子/" + names[i], body);
    const std::string path = start + "/子/" + shown[i];
    rows.push_back(
        {.path = path, .readPath = path, .success = 1, .filtered = 2, .bytes = size(body)});
  }
  FakeShare server(tree.handler());
  TempDir dir;
  const fs::path report = dir.path() / ("r." + formName(GetParam()));
  ReportRun run = runWithReport(server.baseUrl() + "/dav", report, {{"TJ_FOLDER", start}});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  ASSERT_TRUE(run.report.read) << run.report.problem;
  EXPECT_EQ(run.report.lines, expectedLines(rows, start, std::nullopt, GetParam()));
}

// A listing that fails part-way ends the report with the rows before it, says the walk did
// not finish and gives the fatal line's text; the run's status stays 1.
TEST_P(RunReport, FailedListingEndsTheReportWithIt) {
  const std::string before = content(2, 0), after = content(0, 2);
  FakeDavTree tree;
  tree.addFile(kStart + "/a/2024_04_1.txt", before);
  tree.addFolder(kStart + "/b");
  tree.addFile(kStart + "/c/2024_04_2.txt", after);
  tree.addFile(kStart + "/2024_04_3.txt", after);
  tree.setOverride([](const RecordedRequest& r) -> std::optional<ScriptedReply> {
    if (r.method == "PROPFIND" && decodePercent(r.path()).ends_with("/b/")) {
      return ScriptedReply::withStatus(500);
    }
    return std::nullopt;
  });
  FakeShare server(tree.handler());
  TempDir dir;
  const fs::path report = dir.path() / ("r." + formName(GetParam()));
  ReportRun run = runWithReport(server.baseUrl() + "/dav", report);
  EXPECT_EQ(run.result.exitCode, 1);
  ASSERT_TRUE(run.report.read) << run.report.problem;
  const std::string fatal = messages(run.result.err).back();
  EXPECT_THAT(fatal, StartsWith("PROPFIND /" + kStart + "/b/"));
  const std::vector<Row> rows = {{.path = kStart + "/a/2024_04_1.txt",
                                  .readPath = kStart + "/a/2024_04_1.txt",
                                  .success = 2,
                                  .bytes = size(before)}};
  EXPECT_EQ(run.report.lines, expectedLines(rows, kStart, fatal, GetParam()));
  if (GetParam() == Form::Json) {
    EXPECT_EQ(run.report.meta.at("finished"), "false");
  }
  EXPECT_THAT(namesIn(dir.path()), ElementsAre(report.filename().string()));
}

// Eight requests in flight give the report of one at a time, but for the times and the
// "parallel" it names.
TEST_P(RunReport, EightInFlightGiveTheReportOfOneAtATime) {
  std::map<int, ReadReport> reports;
  // One server for both, so that the address in the text of the read that breaks off is the
  // same; each run has a share of its own.
  FakeShare server([](const RecordedRequest&) { return ScriptedReply::withStatus(500); });
  for (int parallel : {1, 8}) {
    OutcomeShare share;
    SampleTree::standard().addTo(share.tree);
    server.setHandler(share.tree.handler());
    TempDir dir;
    const fs::path report = dir.path() / ("r." + formName(GetParam()));
    ReportRun run = runWithReport(server.baseUrl() + "/dav", report,
                                  {{"TJ_PARALLEL", std::to_string(parallel)}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_TRUE(run.report.read) << run.report.problem;
    reports[parallel] = run.report;
  }
  // The outcome share's 8 file lines, the sample tree's 7 of the period, the totals.
  EXPECT_EQ(reports[1].lines.size(), 16u);
  EXPECT_EQ(reports[8].lines, reports[1].lines);
  if (GetParam() == Form::Json) {
    EXPECT_EQ(reports[8].meta.at("parallel"), number(8));
    for (auto& [parallel, report] : reports) {
      for (const char* name : {"started", "ended", "parallel"}) report.meta.erase(name);
    }
    EXPECT_EQ(reports[8].meta, reports[1].meta);
    // period, trial_run, finished, and the same requests and waits
    EXPECT_EQ(reports[1].meta.size(), 5u);
  }
}

// A report that cannot be put in place (a folder stands where it goes) is said in one line;
// the run's status stays what the walk gave, and nothing is left beside the folder.
TEST(RunReportFile, ReportThatCannotBeFinishedKeepsTheStatus) {
  for (bool listingFails : {false, true}) {
    SCOPED_TRACE(listingFails ? "listing fails" : "walk finishes");
    FakeDavTree tree;
    tree.addFile(kStart + "/2024_04.txt", content(1, 1));
    if (listingFails) {
      tree.setOverride([](const RecordedRequest& r) -> std::optional<ScriptedReply> {
        if (r.method == "PROPFIND") return ScriptedReply::withStatus(500);
        return std::nullopt;
      });
    }
    FakeShare server(tree.handler());
    TempDir dir;
    const fs::path report = dir.path() / "r.csv";
    fs::create_directory(report);
    RunResult run = runTool({"-date", "2024_04"}, {{"TJ_WEBDAV", server.baseUrl() + "/dav"},
                                                   {"TJ_REPORT", report.string()}});
    EXPECT_EQ(run.exitCode, listingFails ? 1 : 0) << run.err;
    const std::vector<std::string> lines = messages(run.err);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "report " + report.string() +
                                " could not be written (rename: Is a directory); an earlier "
                                "report there is left as it was");
    EXPECT_THAT(lines[lines.size() - 2],
                StartsWith(listingFails ? "PROPFIND /" : kStart + " 上传成功数量为："));
    EXPECT_TRUE(fs::is_directory(report));
    EXPECT_THAT(namesIn(dir.path()), ElementsAre("r.csv"));
  }
}

// A report setting that cannot be used ends the run before any request, in one line naming
// the setting, with status 1: an ending that asks for no form, a folder that is not there or
// that cannot hold files.
TEST(RunReportFile, UnusableSettingEndsTheRunBeforeAnyRequest) {
  TempDir dir;
  std::ofstream(dir.path() / "a file") << "x";
  const std::string base = dir.path().string();
  const std::string conf = base + "/tj.conf";
  std::ofstream(conf) << "report = reports/r.xlsx\n";
  const struct {
    std::string variable;  // TJ_REPORT; unset for the settings file's value
    std::string line;
  } cases[] = {
      {base + "/r.txt",
       "environment variable TJ_REPORT: \"report\" must end in .csv or .json, "
       "not \"" +
           base + "/r.txt\""},
      {base + "/r.CSV",
       "environment variable TJ_REPORT: \"report\" must end in .csv or .json, "
       "not \"" +
           base + "/r.CSV\""},
      {"", "settings file " + conf + ": \"report\" must end in .csv or .json, not \"" + base +
               "/reports/r.xlsx\""},
      {base + "/missing/r.csv",
       "setting \"report\": cannot write " + base + "/missing/r.csv: No such file or directory"},
      {base + "/a file/r.json",
       "setting \"report\": cannot write " + base + "/a file/r.json: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FakeDavTree tree;
    FakeShare server(tree.handler());
    Environment env{{"TJ_WEBDAV", server.baseUrl() + "/dav"}, {"TJ_CONFIG", conf}};
    if (!c.variable.empty()) env["TJ_REPORT"] = c.variable;
    RunResult run = runTool({"-date", "2024_04"}, env);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(messages(run.err), ElementsAre(c.line));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_THAT(namesIn(dir.path()), ElementsAre("a file", "tj.conf"));
  }
}

// Written as files are handled, the report costs no memory that grows with their number:
// over 10 000 files its run stays within the bound of the run without it.
TEST(RunReportFile, TenThousandFilesKeepMemoryFlat) {
  TJ_REQUIRE_INSTALLED(pythonRuns(), "python3");
  FakeDavTree tree;
  // Long names: a report that held its records would hold some 4 MB of paths.
  const std::string filler(150, 'n');
  for (int folder = 0; folder < 100; ++folder) {
    for (int file = 0; file < 100; ++file) {
      tree.addFile(kStart + "/" + std::to_string(folder) + "/2024_04_" + filler + "_" +
                       std::to_string(file) + ".txt",
                   kSuccess);
    }
  }
  FakeShare server(tree.handler());
  TempDir dir;
  const Environment env{{"TJ_WEBDAV", server.baseUrl() + "/dav"}};
  RunResult without = runToolMeasuringMemory({"-date", "2024_04"}, env, std::chrono::seconds(240));
  ASSERT_EQ(without.exitCode, 0) << without.err.substr(0, 2000);
  for (const char* name : {"r.csv", "r.json"}) {
    SCOPED_TRACE(name);
    Environment withReport = env;
    withReport["TJ_REPORT"] = (dir.path() / name).string();
    RunResult run =
        runToolMeasuringMemory({"-date", "2024_04"}, withReport, std::chrono::seconds(240));
    ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
    ReadReport report = readReport(dir.path() / name);
    ASSERT_TRUE(report.read) << report.problem;
    EXPECT_EQ(report.lines.size(), 10001u);
    if (kMemoryBoundsHold) {
      ASSERT_GT(without.peakMemoryKiB, 0);
      EXPECT_LT(run.peakMemoryKiB, without.peakMemoryKiB + 1024)
          << "with the report " << run.peakMemoryKiB << " KiB, without " << without.peakMemoryKiB;
      EXPECT_LT(run.peakMemoryKiB, 48 * 1024);
    }
  }
}

}  // namespace
}  // namespace tj::test
