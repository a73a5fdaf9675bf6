// tj: tallies, for one period, the uploads logged on the WebDAV share.
#include <csignal>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/options.h"
#include "cli/settings.h"
#include "console/logger.h"
#include "tally/walk.h"

namespace {

// The period, set only while the command line is parsed.
std::string date;

// Announces the period and runs the walk over the start folder.
void Statistics(const tj::cli::Settings& settings) {
  tj::console::line("获取：", date, " 期间上传的数据量");
  const std::string& path = settings.folder;
  tj::tally::getRemoteFilePath(settings.webdav, settings.user, settings.secert, path, path, date,
                               {.caFile = settings.ca});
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

  auto parsed = tj::cli::parseOptions(rest, date);
  using Outcome = tj::cli::ParseResult::Outcome;
  if (parsed.outcome == Outcome::Help) {
    tj::console::writePlain(tj::cli::usageText(program));
    return 0;
  }
  if (parsed.outcome == Outcome::Error) {
    tj::console::writePlain(parsed.message + "\n" + tj::cli::usageText(program));
    return 2;
  }

  if (date.empty()) {
    tj::console::line("检查参数，年月日，例如，2024_04");
    return 0;
  }

  auto settings = tj::cli::loadSettings(tj::cli::settingsLocation());
  if (!settings) tj::console::fatal(settings.error());
  if (auto share = tj::cli::requireShare(*settings); !share) tj::console::fatal(share.error());

  Statistics(*settings);
  return 0;
}
