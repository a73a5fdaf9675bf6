// The forms a run report is written in, CSV and JSON: each turns the run's facts, its file
// records and its end into text, piece by piece, so that nothing grows with the number of
// files.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tally/file_record.h"

namespace tj::report {

// What is known of the run when it starts.
struct RunFacts {
  std::string period;
  std::string startFolder;
  bool trialRun = false;
  int parallel = 1;
  std::time_t started = 0;
};

// How the run ended.
struct RunEnd {
  bool finished = false;  // the walk went through the whole tree
  std::string fatal;      // when it did not: the fatal line's text
  std::time_t ended = 0;
  // The requests the run sent and the times it waited for the share, once the client counts
  // them; left out of the report while unset.
  std::optional<std::int64_t> requests{};
  std::optional<std::int64_t> waits{};
};

// The sums over every file record.
struct Totals {
  std::int64_t success = 0;
  std::int64_t filtered = 0;
  std::int64_t bytes = 0;
};

class ReportForm {
 public:
  virtual ~ReportForm() = default;
  // The report's first bytes, and then one piece per file and its last bytes.
  virtual std::string head(const RunFacts& facts) = 0;
  virtual std::string file(const tally::FileRecord& file) = 0;
  virtual std::string tail(const RunFacts& facts, const RunEnd& end, const Totals& totals) = 0;
};

// UTF-8 with a byte order mark, CR LF line ends, RFC 4180 quoting: a header row, a row per
// file and a row of totals. A cell never begins as a spreadsheet formula would.
std::unique_ptr<ReportForm> csvForm();
// One object, "format": 1, with the run's facts, the files and the totals.
std::unique_ptr<ReportForm> jsonForm();

// Whether a report's file name asks for a form by its ending, ".csv" or ".json"; fails
// naming the setting when it does not.
Status checkReportName(std::string_view path);
// The form the file name asks for; null for any other ending.
std::unique_ptr<ReportForm> formForName(std::string_view path);

// The words a report says what came of a move or a read with.
std::string_view outcomeWord(tally::Step::Outcome outcome);

}  // namespace tj::report
