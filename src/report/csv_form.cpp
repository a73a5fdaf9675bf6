// The CSV form: for a spreadsheet on any Windows, a Chinese one included, and for scripts.
#include <array>
#include <string>
#include <string_view>

#include "report/report_form.h"
#include "report/report_text.h"

namespace tj::report {
namespace {

// The byte order mark tells a spreadsheet the file is UTF-8; without it a Chinese Windows
// reads it in its own code page.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kRowEnd = "\r\n";

constexpr std::array<std::string_view, 13> kColumns = {
    "row",         "path",       "read_path", "move",     "move_status", "move_error", "read",
    "read_status", "read_error", "success",   "filtered", "bytes",       "fatal"};

// A spreadsheet takes a cell that begins with one of these as a formula (or as the start of
// one, after a tab or carriage return): a share's name must stay a name.
bool looksLikeFormula(std::string_view cell) {
  return !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

// One cell as RFC 4180 writes it: quoted when it holds a comma, a quote or a line end, its
// quotes doubled.
void appendCell(std::string& row, std::string_view text) {
  std::string cell;
  if (looksLikeFormula(text)) cell += '\'';
  cell += text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
    row += cell;
    return;
  }
  row += '"';
  for (char c : cell) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

struct Row {
  std::string text;
  size_t cells = 0;

  void add(std::string_view cell) {
    if (cells++ > 0) text += ',';
    appendCell(text, cell);
  }
  void add(std::int64_t number) { add(std::to_string(number)); }
  template <class T>
  void add(const std::optional<T>& value) {
    if (value) {
      add(static_cast<std::int64_t>(*value));
    } else {
      add(std::string_view());
    }
  }
  std::string end() {
    while (cells < kColumns.size()) add(std::string_view());
    text += kRowEnd;
    return std::move(text);
  }
};

void addStep(Row& row, const tally::Step& step) {
  row.add(outcomeWord(step.outcome));
  row.add(step.status);
  row.add(reportText(step.error));
}

class CsvForm final : public ReportForm {
 public:
  std::string head(const RunFacts&) override {
    Row row;
    for (std::string_view column : kColumns) row.add(column);
    return std::string(kByteOrderMark) + row.end();
  }

  std::string file(const tally::FileRecord& file) override {
    Row row;
    row.add("file");
    row.add(reportText(file.listedPath));
    row.add(reportText(file.readPath));
    addStep(row, file.move);
    addStep(row, file.read);
    row.add(file.success);
    row.add(file.filtered);
    row.add(file.bytes);
    return row.end();
  }

  std::string tail(const RunFacts& facts, const RunEnd& end, const Totals& totals) override {
    Row row;
    row.add("totals");
    row.add(reportText(facts.startFolder));
    // No read path, move or read: from "read_path" to "read_error".
    for (int skipped = 0; skipped < 7; ++skipped) row.add(std::string_view());
    row.add(totals.success);
    row.add(totals.filtered);
    row.add(totals.bytes);
    row.add(end.finished ? std::string() : reportText(end.fatal));
    return row.end();
  }
};

}  // namespace

std::unique_ptr<ReportForm> csvForm() {
  return std::make_unique<CsvForm>();
}

}  // namespace tj::report
