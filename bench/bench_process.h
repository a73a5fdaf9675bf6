// Runs one program of the bench as a child process and measures it: wall time from start
// to exit, the CPU time it used and its peak resident set size.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tj::bench {

using Environment = std::map<std::string, std::string>;

enum class Capture {
  Stdout,         // keep standard output as text; standard error is dropped
  Stderr,         // keep standard error as text; standard output is dropped
  StdoutMarkers,  // count the two markers in standard output as it streams in
};

struct Measured {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time, every thread of the program
  std::int64_t peakRssKiB = 0;
  int exitCode = -1;
  std::string text;  // the kept output
  std::int64_t success = 0;
  std::int64_t filtered = 0;
};

// Runs argv[0] (looked up in PATH when it has no "/") with exactly `env`.
Measured measure(const std::vector<std::string>& argv, const Environment& env, Capture capture);

// PATH of this process, for the children's environments.
std::string searchPath();

}  // namespace tj::bench
