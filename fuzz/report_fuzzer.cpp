// The run report's two forms fed with names and error texts from the input (pieces between NUL
// bytes: the period, the start folder, the fatal line, then five per file: listed path, read
// path, the move's error, the read's error, and a piece whose bytes choose the outcomes,
// statuses and counts).
//
// A report's text of a name is the name itself when it is UTF-8 without a backslash, a
// control character (tabs and line breaks aside) or a code point the console escapes, and
// otherwise a form that reads back as the name. The JSON report parses and gives back those
// texts. The CSV report reads back by RFC 4180 with as many cells in every row as in the
// header; no cell begins as a spreadsheet formula, save after the guard "'", and each name's
// cell holds its text (after the guard when the text begins as a formula).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "report/report_form.h"
#include "report/report_text.h"
#include "shown_text.h"

namespace {

using tj::fuzz::finding;
using tj::report::reportText;
using tj::tally::FileRecord;
using tj::tally::Step;

constexpr size_t kColumns = 13;

struct File {
  std::string listed, read, moveError, readError, shape;
};

struct Report {
  std::string period, startFolder, fatal;
  std::vector<File> files;
};

Report readInput(std::string_view input) {
  std::vector<std::string> pieces = tj::fuzz::splitAt(input, '\0');
  pieces.resize(std::max<size_t>(pieces.size(), 3));
  pieces.resize(3 + (pieces.size() - 3 + 4) / 5 * 5);
  Report report{pieces[0], pieces[1], pieces[2], {}};
  for (size_t at = 3; at + 5 <= pieces.size(); at += 5) {
    report.files.push_back(
        {pieces[at], pieces[at + 1], pieces[at + 2], pieces[at + 3], pieces[at + 4]});
  }
  return report;
}

unsigned char shapeByte(const File& file, size_t at) {
  return at < file.shape.size() ? static_cast<unsigned char>(file.shape[at]) : 0;
}

Step step(unsigned char choice, unsigned char status, const std::string& error) {
  Step s{.outcome = static_cast<Step::Outcome>(choice % 5)};
  if (s.outcome != Step::Outcome::Failed) return s;
  if (status != 0) s.status = 100 + status * 2;
  s.error = error;
  return s;
}

FileRecord record(const File& file) {
  FileRecord r{.listedPath = file.listed, .readPath = file.read};
  r.move = step(shapeByte(file, 0), shapeByte(file, 1), file.moveError);
  r.read = step(shapeByte(file, 2), shapeByte(file, 3), file.readError);
  if (r.read.outcome == Step::Outcome::Done) {
    r.success = shapeByte(file, 4);
    r.filtered = shapeByte(file, 5);
    r.bytes = static_cast<std::int64_t>(file.shape.size()) << 20;
  }
  return r;
}

// The text of a name that needs no escape at all, judged code point by code point.
bool plainText(std::string_view text) {
  const auto points = tj::test::decodeUtf8(text);
  if (!points) return false;
  for (char32_t c : *points) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c < 0x20 || c == 0x7F || c == '\\' || tj::test::mustBeShownEscaped(c)) return false;
  }
  return true;
}

void checkReportText(const std::string& name) {
  const std::string text = reportText(name);
  if (plainText(name)) {
    if (text != name) finding("a plain name is not shown as it is");
    return;
  }
  if (text.find('\\') == std::string::npos) finding("an escaped name holds no backslash");
  if (!tj::test::decodeUtf8(text)) finding("an escaped name is not UTF-8");
  if (tj::test::unescapeShownText(text) != name) finding("an escaped name does not read back");
}

std::string wholeReport(tj::report::ReportForm& form, const Report& input) {
  const tj::report::RunFacts facts{.period = input.period, .startFolder = input.startFolder};
  std::string text = form.head(facts);
  tj::report::Totals totals;
  for (const File& file : input.files) {
    const FileRecord r = record(file);
    totals.success += r.success;
    totals.filtered += r.filtered;
    totals.bytes += r.bytes.value_or(0);
    text += form.file(r);
  }
  tj::report::RunEnd end{.finished = input.fatal.empty(), .fatal = input.fatal};
  if (input.files.size() % 2 == 1) end.requests = 3 * input.files.size();
  return text + form.tail(facts, end, totals);
}

// --- JSON ---

// A member of a JSON object, null when it is not there.
const nlohmann::json& field(const nlohmann::json& object, const char* name) {
  static const nlohmann::json missing;
  if (!object.is_object() || !object.contains(name)) return missing;
  return object[name];
}

void expectText(const nlohmann::json& value, const std::string& name, const char* what) {
  if (!value.is_string() || value.get<std::string>() != reportText(name)) finding(what);
}

void expectError(const nlohmann::json& value, const Step& s, const char* what) {
  if (s.outcome == Step::Outcome::Failed) {
    expectText(value, s.error, what);
  } else if (!value.is_null()) {
    finding(what);
  }
}

void checkJson(const Report& input) {
  const std::string text = wholeReport(*tj::report::jsonForm(), input);
  const nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
  if (report.is_discarded() || !report.is_object()) finding("the JSON report does not parse");
  expectText(field(report, "period"), input.period, "the period reads back otherwise");
  expectText(field(report, "start_folder"), input.startFolder,
             "the start folder reads back otherwise");
  if (input.fatal.empty() ? !field(report, "fatal").is_null()
                          : field(report, "fatal") != nlohmann::json(reportText(input.fatal))) {
    finding("the fatal line reads back otherwise");
  }
  const nlohmann::json& files = field(report, "files");
  if (!files.is_array() || files.size() != input.files.size()) finding("JSON files lost or added");
  for (size_t i = 0; i < input.files.size(); ++i) {
    const File& file = input.files[i];
    const FileRecord r = record(file);
    const nlohmann::json& got = files[i];
    expectText(field(got, "path"), file.listed, "a listed path reads back otherwise");
    expectText(field(got, "read_path"), file.read, "a read path reads back otherwise");
    expectError(field(got, "move_error"), r.move, "a move's error reads back otherwise");
    expectError(field(got, "read_error"), r.read, "a read's error reads back otherwise");
  }
}

// --- CSV ---

using Row = std::vector<std::string>;

// RFC 4180, strictly: rows end in CR LF; a cell is either quoted (quotes doubled inside, any
// byte else) or holds no quote, comma, CR or LF. Nothing when the text is not of that form.
std::optional<std::vector<Row>> readCsv(std::string_view text) {
  std::vector<Row> rows;
  Row row;
  size_t at = 0;
  while (at < text.size()) {
    std::string cell;
    if (text[at] == '"') {
      for (++at;; ++at) {
        if (at >= text.size()) return std::nullopt;
        if (text[at] == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            cell += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        cell += text[at];
      }
    } else {
      for (; at < text.size() && text[at] != ',' && text[at] != '\r'; ++at) {
        if (text[at] == '"' || text[at] == '\n') return std::nullopt;
        cell += text[at];
      }
    }
    row.push_back(std::move(cell));
    if (at < text.size() && text[at] == ',') {
      ++at;
      continue;
    }
    if (text.substr(at, 2) != "\r\n") return std::nullopt;
    at += 2;
    rows.push_back(std::move(row));
    row.clear();
  }
  if (!row.empty()) return std::nullopt;
  return rows;
}

bool beginsAsFormula(std::string_view cell) {
  return !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

void expectCell(const std::string& cell, const std::string& name, const char* what) {
  const std::string text = reportText(name);
  const bool guarded = beginsAsFormula(text);
  if (cell != (guarded ? "'" + text : text)) finding(what);
}

void checkCsv(const Report& input) {
  std::string text = wholeReport(*tj::report::csvForm(), input);
  if (!tj::test::decodeUtf8(text)) finding("the CSV report is not UTF-8");
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (!text.starts_with(kByteOrderMark)) finding("the CSV report has no byte order mark");
  const std::optional<std::vector<Row>> rows = readCsv(std::string_view(text).substr(3));
  if (!rows) finding("the CSV report is not RFC 4180");
  if (rows->size() != input.files.size() + 2) finding("CSV rows lost or added");
  if (rows->front().size() != kColumns) finding("the CSV header has other columns");
  for (const Row& row : *rows) {
    if (row.size() != rows->front().size()) finding("a CSV row has more or fewer cells");
    for (const std::string& cell : row) {
      if (beginsAsFormula(cell)) finding("a CSV cell begins as a formula");
    }
  }
  for (size_t i = 0; i < input.files.size(); ++i) {
    const File& file = input.files[i];
    const FileRecord r = record(file);
    const Row& row = (*rows)[i + 1];
    expectCell(row[1], file.listed, "a listed path's cell reads back otherwise");
    expectCell(row[2], file.read, "a read path's cell reads back otherwise");
    expectCell(row[5], r.move.error, "a move's error cell reads back otherwise");
    expectCell(row[8], r.read.error, "a read's error cell reads back otherwise");
  }
  const Row& totals = rows->back();
  expectCell(totals[1], input.startFolder, "the start folder's cell reads back otherwise");
  expectCell(totals[12], input.fatal, "the fatal line's cell reads back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Report input = readInput(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& name : {input.period, input.startFolder, input.fatal}) {
    checkReportText(name);
  }
  for (const File& file : input.files) {
    for (const std::string& name : {file.listed, file.read, file.moveError, file.readError}) {
      checkReportText(name);
    }
  }
  checkJson(input);
  checkCsv(input);
  return 0;
}
