// The tool as a running child process, for tests that act on it while it runs: it can be
// sent a signal and waited for with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "run_tool.h"

namespace tj::test {

class ToolProcess {
 public:
  // Starts the tool with `args` and, like runTool(), PATH plus `env`; standard error goes
  // to a file that err() reads.
  ToolProcess(const std::vector<std::string>& args, const Environment& env);
  ~ToolProcess();  // kills the process if it still runs
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool running();
  void signal(int number);
  // Waits up to `limit` for the end; timedOut is set (and the process killed) if it is late.
  RunResult wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  std::string errFile_;
};

}  // namespace tj::test
