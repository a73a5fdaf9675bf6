// The run report: every file line of the run with its own counts and outcomes, and how the
// run went, in the form the report's file name asks for (report_form.h). It is written as
// files are handled, to a temporary file that takes the earlier report's place only when the
// run is over (replacing_file.h).
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "report/replacing_file.h"
#include "report/report_form.h"
#include "tally/file_record.h"

namespace tj::report {

class RunReport final : public tally::FileRecordSink {
 public:
  // Starts the report at `path` (UTF-8; ".csv" or ".json") with the run's facts. Fails before
  // the share is contacted, with a text naming the setting, when the ending asks for no form
  // or the report's folder cannot be written.
  static Result<std::unique_ptr<RunReport>> start(const std::string& path, const RunFacts& facts);

  // On the walk's thread, once per file line.
  void record(const tally::FileRecord& file) override;

  // Ends the report and puts it in the place of the earlier one. A report that cannot be
  // finished fails with a text naming it; the earlier report is then left as it was.
  Status finish(const RunEnd& end);

 private:
  RunReport(std::string path, RunFacts facts, std::unique_ptr<ReportForm> form,
            std::unique_ptr<ReplacingFile> file);

  const std::string path_;
  const RunFacts facts_;
  std::unique_ptr<ReportForm> form_;
  std::unique_ptr<ReplacingFile> file_;
  Totals totals_;
};

}  // namespace tj::report
