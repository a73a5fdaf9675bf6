// Running the tool (or any program) as a child process with a clean environment, capturing
// its output, with a time limit.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tj::test {

struct RunResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  int signal = 0;     // the signal that ended it, 0 if none
  bool timedOut = false;
  std::string out;
  std::string err;
  long peakMemoryKiB = -1;  // the peak resident set size; set by runToolMeasuringMemory() only
};

using Environment = std::map<std::string, std::string>;

// Runs argv[0] (found through PATH when it holds no "/") with exactly the given environment;
// standard input is empty, SIGPIPE starts at its default action. The process is killed when the
// timeout passes.
RunResult runProcess(const std::vector<std::string>& argv, const Environment& env,
                     std::chrono::milliseconds timeout = std::chrono::seconds(120));

// The tool binary: the build's tj unless setToolPath() named another.
std::string toolPath();
void setToolPath(std::string path);

// Runs the tool with `args`. The environment holds PATH (from this process) and `env`; TJ_CONFIG
// names a file that does not exist unless `env` gives one, so no stray tj.conf is read.
RunResult runTool(const std::vector<std::string>& args, Environment env = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Runs the tool like runTool() and measures its peak resident set size (peakMemoryKiB), the
// tool's alone.
RunResult runToolMeasuringMemory(const std::vector<std::string>& args, Environment env = {},
                                 std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Runs the tool like runTool(), but its standard error is a pipe whose read end is already
// closed, as when the reader of its output went away: every write to it fails. err stays
// empty. The child starts with SIGPIPE at its default action.
RunResult runToolWithClosedStandardError(
    const std::vector<std::string>& args, Environment env = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Fails the running test when the run's output shows `secret`, a password or a protected one.
// Texts shorter than 4 bytes are not looked for: they turn up by chance. runTool() does this
// for TJ_SECERT.
void expectNotShown(const RunResult& run, const std::string& secret);

// The lines of the tool's standard error with the "YYYY/MM/DD HH:MM:SS " prefix removed; a line
// without the prefix is kept as it is.
std::vector<std::string> messages(const std::string& err);

// True when every line of `err` carries the date and time prefix.
bool everyLineStamped(const std::string& err);

}  // namespace tj::test
