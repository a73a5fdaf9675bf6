/*
 * Chooses a report's form from the ending of its file name and gives the fixed words for step
 * outcomes.
 */
#include "report/report_form.h"

namespace tj::report {

Status checkReportName(std::string_view path) {
  // The comparison is case-sensitive, so ".CSV" is refused. Keep these endings in step with
  // formForName(), which returns null for others.
  if (path.ends_with(".csv") || path.ends_with(".json")) return {};
  return fail("\"report\" must end in .csv or .json, not \"" + std::string(path) + "\"");
}

std::unique_ptr<ReportForm> formForName(std::string_view path) {
  if (path.ends_with(".csv")) return csvForm();
  if (path.ends_with(".json")) return jsonForm();
  return nullptr;
}

std::string_view outcomeWord(tally::Step::Outcome outcome) {
  using Outcome = tally::Step::Outcome;
  switch (outcome) {
    case Outcome::NotNeeded:
      return "not_needed";
    case Outcome::Done:
      return "done";
    case Outcome::Failed:
      return "failed";
    case Outcome::LeftOut:
      return "left_out";
    case Outcome::AlreadyHandled:
      return "already_handled";
  }
  // Reached only by a value outside the enumerators listed above.
  return {};
}

}  // namespace tj::report
