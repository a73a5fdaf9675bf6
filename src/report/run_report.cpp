/*
 * Writes a report piece by piece: a started report already holds the form's head, each record
 * appends its entry and adds to running totals, and finishing appends a tail built from those
 * totals before committing the file.
 */
#include "report/run_report.h"

namespace tj::report {

Result<std::unique_ptr<RunReport>> RunReport::start(const std::string& path,
                                                    const RunFacts& facts) {
  // Checked before the file is created, so a refused name leaves nothing on disk.
  if (Status named = checkReportName(path); !named) return fail(named.error());
  std::unique_ptr<ReportForm> form = formForName(path);
  auto file = ReplacingFile::create(path);
  if (!file) {
    return fail("setting \"report\": cannot write " + path + ": " + errorText(file.error()));
  }
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<RunReport> report(new RunReport(path, facts, std::move(form), std::move(*file)));
  report->file_->write(report->form_->head(facts));
  return report;
}

RunReport::RunReport(std::string path, RunFacts facts, std::unique_ptr<ReportForm> form,
                     std::unique_ptr<ReplacingFile> file)
    : path_(std::move(path)),
      facts_(std::move(facts)),
      form_(std::move(form)),
      file_(std::move(file)) {}

void RunReport::record(const tally::FileRecord& file) {
  totals_.success += file.success;
  totals_.filtered += file.filtered;
  // A record without a size adds nothing to the total.
  totals_.bytes += file.bytes.value_or(0);
  file_->write(form_->file(file));
}

Status RunReport::finish(const RunEnd& end) {
  file_->write(form_->tail(facts_, end, totals_));
  if (Status placed = file_->commit(); !placed) {
    return fail("report " + path_ + " could not be written (" + errorText(placed.error()) +
                "); an earlier report there is left as it was");
  }
  return {};
}

}  // namespace tj::report
