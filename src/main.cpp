// tj: tallies, for one period, the uploads logged on the WebDAV share.
#include <csignal>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/arguments.h"
#include "cli/options.h"
#include "cli/run_from_settings.h"
#include "cli/settings.h"
#include "console/logger.h"
#include "report/run_report.h"
#include "tally/walk.h"

namespace {

// Said right after the announcement of a trial run (dry_run): "a trial run: nothing on the
// share is changed".
constexpr const char* kDryRunLine = "试运行：不改动云盘上的任何内容";

// Announces the period and runs the walk over the start folder.
tj::Status announceAndTally(const tj::tally::TallyRun& run, tj::report::RunReport* report,
                            tj::webdav::RequestCounts& sent) {
  tj::console::line("获取：", run.period, " 期间上传的数据量");
  if (run.dryRun) tj::console::line(kDryRunLine);
  return tj::tally::tallyPeriod(run, report, &sent);
}

// The run report when the settings ask for one, started before any request; null when not.
tj::Result<std::unique_ptr<tj::report::RunReport>> startReport(const std::string& path,
                                                               const tj::tally::TallyRun& run) {
  if (path.empty()) return nullptr;
  return tj::report::RunReport::start(path, {.period = run.period,
                                             .startFolder = run.startFolder,
                                             .trialRun = run.dryRun,
                                             .parallel = run.parallel,
                                             .started = std::time(nullptr)});
}

// A run that cannot go on ends with its error's text on one line, and status 1.
int stopWith(const tj::Error& error) {
  tj::console::line(tj::errorText(error));
  return 1;
}

// The same for settings that cannot be used, found before the share is contacted: the text is
// about this computer alone, so a Windows path in it keeps its single backslashes.
int stopWithLocal(const tj::Error& error) {
  tj::console::writeLocalLine(tj::errorText(error));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  // A reader of standard error that goes away (`tj ... 2>&1 | head`) must not end the run
  // half-way: the failed write is ignored and the walk finishes its moves. Sockets ask for
  // no signal themselves; this covers standard error.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::vector<std::string> args = tj::cli::commandLineArguments(argc, argv);
  std::string program = args.empty() ? std::string("tj") : args.front();
  std::span<const std::string> rest(args);
  if (!rest.empty()) rest = rest.subspan(1);

  auto parsed = tj::cli::parseOptions(rest);
  using Outcome = tj::cli::ParseResult::Outcome;
  if (parsed.outcome == Outcome::Help) {
    tj::console::writePlain(tj::cli::usageText(program));
    return 0;
  }
  if (parsed.outcome == Outcome::Error) {
    tj::console::writePlain(parsed.message + "\n" + tj::cli::usageText(program));
    return 2;
  }

  if (parsed.period.empty()) {
    tj::console::line("检查参数，年月日，例如，2024_04");
    return 0;
  }

  auto settings = tj::cli::loadSettings(tj::cli::settingsLocation());
  if (!settings) return stopWithLocal(settings.error());
  const std::string reportPath = settings->report;
  auto run = tj::cli::tallyRunFromSettings(std::move(parsed.period), std::move(*settings));
  if (!run) return stopWithLocal(run.error());
  auto report = startReport(reportPath, *run);
  if (!report) return stopWithLocal(report.error());

  tj::webdav::RequestCounts sent;
  tj::Status walked = announceAndTally(*run, report->get(), sent);
  const int status = walked ? 0 : stopWith(walked.error());
  if (*report) {
    // A report that cannot be finished is said on a line of its own; the run's status stays.
    tj::Status written = (*report)->finish({.finished = walked.has_value(),
                                            .fatal = walked ? "" : tj::errorText(walked.error()),
                                            .ended = std::time(nullptr),
                                            .requests = static_cast<std::int64_t>(sent.requests),
                                            .waits = static_cast<std::int64_t>(sent.waits)});
    if (!written) tj::console::writeLocalLine(tj::errorText(written.error()));
  }
  return status;
}
