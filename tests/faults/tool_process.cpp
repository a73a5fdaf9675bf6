/*
 * Starts the tool with posix_spawn, its standard error going to a temporary file, and follows it
 * by process id until it is reaped. running() only peeks at the child, while wait() reaps it,
 * reads the file and sets pid_ to -1, after which signal() and the destructor send nothing. The
 * file stays until the destructor unlinks it.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "file_text.h"

namespace tj::test {

ToolProcess::ToolProcess(const std::vector<std::string>& args, const Environment& env) {
  char name[] = "/tmp/tj-tool-err-XXXXXX";
  int errFd = mkstemp(name);
  if (errFd < 0) throw std::runtime_error("mkstemp failed");
  errFile_ = name;

  std::vector<std::string> argv{toolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  Environment full = env;
  if (const char* path = std::getenv("PATH")) full.emplace("PATH", path);
  if (!full.contains("TJ_CONFIG")) full.emplace("TJ_CONFIG", "/nonexistent/tj.conf");
  std::vector<std::string> envText;
  for (const auto& [key, value] : full) envText.push_back(key + "=" + value);

  // These pointers reach into argv and envText, so neither may change before posix_spawn returns.
  // Both arrays must end with a null pointer.
  std::vector<char*> argvPtrs;
  for (auto& a : argv) argvPtrs.push_back(a.data());
  argvPtrs.push_back(nullptr);
  std::vector<char*> envPtrs;
  for (auto& e : envText) envPtrs.push_back(e.data());
  envPtrs.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  int failed =
      posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvPtrs.data(), envPtrs.data());
  posix_spawn_file_actions_destroy(&actions);
  close(errFd);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(errFile_.c_str());
}

bool ToolProcess::running() {
  if (pid_ <= 0) return false;
  siginfo_t info{};
  // WNOWAIT leaves an ended process to wait(), which reads how it ended.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  // With WNOHANG, waitid also returns 0 when the child has not ended, and si_pid then stays 0.
  return info.si_pid == 0;
}

void ToolProcess::signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

RunResult ToolProcess::wait(std::chrono::milliseconds limit) {
  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (pid_ > 0) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Once reaped, the number may go to another process, so it must not be signalled again.
      pid_ = -1;
      if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
      break;
    }
    // Checked after waitpid, so a child that has already ended gives its status even with a limit
    // of 0.
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A second wait() skips the loop and returns this text with no exit status.
  result.err = fileText(errFile_);
  return result;
}

}  // namespace tj::test
