// The JSON form: one object, written member by member and file by file.
#include <nlohmann/json.hpp>
#include <string>

#include "report/local_time.h"
#include "report/report_form.h"
#include "report/report_text.h"

namespace tj::report {
namespace {

using Json = nlohmann::ordered_json;

// The value's JSON text on one line, non-ASCII characters as they are. Every text is made
// UTF-8 first (reportText), so the library never meets a byte it would have to refuse.
std::string dumped(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `"name": value` on a line of its own, as a member of the report's object.
std::string member(std::string_view name, const Json& value) {
  return "  " + dumped(Json(name)) + ": " + dumped(value);
}

template <class T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

void addStep(Json& record, std::string_view name, const tally::Step& step) {
  const std::string key(name);
  record[key] = outcomeWord(step.outcome);
  record[key + "_status"] = orNull(step.status);
  record[key + "_error"] =
      step.outcome == tally::Step::Outcome::Failed ? Json(reportText(step.error)) : Json(nullptr);
}

class JsonForm final : public ReportForm {
 public:
  std::string head(const RunFacts& facts) override {
    return "{\n" + member("format", 1) + ",\n" + member("period", reportText(facts.period)) +
           ",\n" + member("start_folder", reportText(facts.startFolder)) + ",\n" +
           member("started", isoLocalTime(facts.started)) + ",\n" +
           member("trial_run", facts.trialRun) + ",\n" + member("parallel", facts.parallel) +
           ",\n  \"files\": [";
  }

  std::string file(const tally::FileRecord& file) override {
    Json record = Json::object();
    record["path"] = reportText(file.listedPath);
    record["read_path"] = reportText(file.readPath);
    addStep(record, "move", file.move);
    addStep(record, "read", file.read);
    record["success"] = file.success;
    record["filtered"] = file.filtered;
    record["bytes"] = orNull(file.bytes);
    std::string text = files_++ == 0 ? "\n    " : ",\n    ";
    return text + dumped(record);
  }

  std::string tail(const RunFacts&, const RunEnd& end, const Totals& totals) override {
    Json sums = Json::object();
    sums["success"] = totals.success;
    sums["filtered"] = totals.filtered;
    sums["bytes"] = totals.bytes;
    std::string text = files_ == 0 ? "],\n" : "\n  ],\n";
    text += member("finished", end.finished) + ",\n";
    text += member("fatal", end.finished ? Json(nullptr) : Json(reportText(end.fatal))) + ",\n";
    text += member("ended", isoLocalTime(end.ended)) + ",\n";
    text += member("totals", sums);
    if (end.requests) text += ",\n" + member("requests", *end.requests);
    if (end.waits) text += ",\n" + member("waits", *end.waits);
    return text + "\n}\n";
  }

 private:
  std::int64_t files_ = 0;
};

}  // namespace

std::unique_ptr<ReportForm> jsonForm() {
  return std::make_unique<JsonForm>();
}

}  // namespace tj::report
