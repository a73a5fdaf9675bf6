// tj: tallies, for one period, the uploads logged on the WebDAV share.
#include <csignal>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/arguments.h"
#include "cli/options.h"
#include "cli/run_from_settings.h"
#include "cli/settings.h"
#include "console/logger.h"
#include "tally/walk.h"

namespace {

// Said right after the announcement of a trial run (dry_run): "a trial run: nothing on the
// share is changed".
constexpr const char* kDryRunLine = "试运行：不改动云盘上的任何内容";

// Announces the period and runs the walk over the start folder.
tj::Status announceAndTally(const tj::tally::TallyRun& run) {
  tj::console::line("获取：", run.period, " 期间上传的数据量");
  if (run.dryRun) tj::console::line(kDryRunLine);
  return tj::tally::tallyPeriod(run);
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
  auto run = tj::cli::tallyRunFromSettings(std::move(parsed.period), std::move(*settings));
  if (!run) return stopWithLocal(run.error());

  if (auto walked = announceAndTally(*run); !walked) return stopWith(walked.error());
  return 0;
}
