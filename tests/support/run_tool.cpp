/*
 * Runs child programs to their end and collects their output with the exit code or signal. The
 * wrappers for the tool build its argument list and environment, then reach spawnAndCollect, which
 * starts the child in a process group of its own, drains its pipes until they close or time runs
 * out, and reaps it. Two of the wrappers also fail the current test when the output shows the
 * password given in TJ_SECERT. The configured tool path is the only changeable state that calls
 * share, and a mutex guards it. The text helpers at the end work on the captured standard error
 * line by line.
 */
#include "run_tool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <stdexcept>

namespace tj::test {
namespace {

// Must be held around every use of configuredToolPath(), which hands out a bare reference.
// toolPath() returns a copy, so nothing reaches the string after the lock is released.
std::mutex toolPathMutex;
std::string& configuredToolPath() {
#ifdef TJ_BINARY
  static std::string path = TJ_BINARY;
#else
  static std::string path;
#endif
  return path;
}

// The space after the time belongs to the match, so removing a stamp leaves the bare message.
// Static, so the expression is compiled once.
const std::regex& stampPattern() {
  static const std::regex pattern(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  return pattern;
}

// A final newline adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b", and empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Reads both pipes until they close or the deadline passes; false on the deadline.
// A negative descriptor is not read.
bool drain(int outFd, int errFd, RunResult& result,
           std::chrono::steady_clock::time_point deadline) {
  // Both pipes are polled together, because a child blocked on a full pipe would never close the
  // other one. poll skips negative descriptors and reports no events for them.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = (outFd >= 0) + (errFd >= 0);
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Waits a second at most per round, which also keeps the value within int; with 2500 ms left
    // the rounds last up to 1000, 1000 and 500 ms.
    int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up too: read still delivers what is buffered before it
      // reports the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // End of file or a lasting error retires this descriptor; the loop ends when both are
        // retired.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

enum class ErrorStream { Captured, ClosedReader };

// An empty argv or a failed pipe throws, while a program that cannot be started is reported in the
// result's err.
RunResult spawnAndCollect(const std::vector<std::string>& argv, const Environment& env,
                          std::chrono::milliseconds timeout, ErrorStream errorStream) {
  if (argv.empty()) throw std::invalid_argument("runProcess: no program");
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps these descriptors out of other programs started meanwhile, where a stray
  // write end would delay the end of file. The copies made by dup2 at 1 and 2 do not carry the
  // flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("runProcess: pipe failed");
  }
  if (errorStream == ErrorStream::ClosedReader) {
    // Nobody will ever read standard error: every write to it fails with EPIPE.
    ::close(errPipe[0]);
    errPipe[0] = -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads its input gets end of file at once instead of waiting for a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Killable as a group; SIGPIPE at its default whatever this process inherited, so the
  // child's own handling of a closed output is what a test sees.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group numbered like the child's pid, which is what lets kill(-pid) below
  // reach its descendants in that group as well.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // All strings are in place before pointers to them are taken, since a growing vector may move
  // them. The child sees just these variables and inherits none.
  std::vector<std::string> pairs;
  for (const auto& [name, value] : env) pairs.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& pair : pairs) envp.push_back(pair.data());
  envp.push_back(nullptr);

  // posix_spawnp looks the program up in this process's PATH.
  pid_t pid = 0;
  int spawnError =
      argv[0].find('/') == std::string::npos
          ? posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data())
          : posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  // The parent's write ends are closed right after this; while they stayed open, drain would never
  // see end of file.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  RunResult result;
  if (spawnError != 0) {
    ::close(outPipe[0]);
    if (errPipe[0] >= 0) ::close(errPipe[0]);
    result.err = "cannot start " + argv[0] + ": " + std::strerror(spawnError);
    return result;
  }

  // The pipes closing ends the wait, not the child's exit, so a background process that still
  // holds them can use up the whole timeout. Output read before then is kept.
  if (!drain(outPipe[0], errPipe[0], result, std::chrono::steady_clock::now() + timeout)) {
    result.timedOut = true;
    ::kill(-pid, SIGKILL);
  }
  ::close(outPipe[0]);
  if (errPipe[0] >= 0) ::close(errPipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only one of the two applies: a child killed at the deadline has signal 9 and leaves exitCode
  // at its default.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::vector<std::string> toolArgv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{toolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// PATH from this process unless given; TJ_CONFIG names a file that does not exist unless given.
Environment toolEnvironment(Environment env) {
  if (!env.contains("PATH")) {
    const char* path = std::getenv("PATH");
    env["PATH"] = path ? path : "/usr/bin:/bin";
  }
  // Tests for presence, so a TJ_CONFIG given as empty text is passed on unchanged.
  if (!env.contains("TJ_CONFIG")) {
    env["TJ_CONFIG"] =
        (std::filesystem::temp_directory_path() / "tj-no-such-dir" / "tj.conf").string();
  }
  return env;
}

}  // namespace

RunResult runProcess(const std::vector<std::string>& argv, const Environment& env,
                     std::chrono::milliseconds timeout) {
  return spawnAndCollect(argv, env, timeout, ErrorStream::Captured);
}

std::string toolPath() {
  std::lock_guard lock(toolPathMutex);
  return configuredToolPath();
}

void setToolPath(std::string path) {
  std::lock_guard lock(toolPathMutex);
  configuredToolPath() = std::move(path);
}

RunResult runTool(const std::vector<std::string>& args, Environment env,
                  std::chrono::milliseconds timeout) {
  env = toolEnvironment(std::move(env));
  RunResult result = runProcess(toolArgv(args), env, timeout);
  // No run of the tool, in any suite, may show the password it was given.
  if (auto secert = env.find("TJ_SECERT"); secert != env.end())
    expectNotShown(result, secert->second);
  return result;
}

// Starts the probe with a report file and the tool's whole command line as its arguments. Builds
// without TJ_PEAK_MEMORY_PROBE throw instead.
RunResult runToolMeasuringMemory(const std::vector<std::string>& args, Environment env,
                                 std::chrono::milliseconds timeout) {
#ifdef TJ_PEAK_MEMORY_PROBE
  env = toolEnvironment(std::move(env));
  // A writable array, because mkstemp puts the final name into it. The file is created only to
  // reserve that name for the probe.
  char name[] = "/tmp/tj-peak-memory-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  std::vector<std::string> argv{TJ_PEAK_MEMORY_PROBE, name};
  for (std::string& arg : toolArgv(args)) argv.push_back(std::move(arg));
  RunResult result = runProcess(argv, env, timeout);
  if (FILE* report = std::fopen(name, "r")) {
    // A report without a leading number gives -1.
    if (std::fscanf(report, "%ld", &result.peakMemoryKiB) != 1) result.peakMemoryKiB = -1;
    std::fclose(report);
  }
  ::unlink(name);
  if (auto secert = env.find("TJ_SECERT"); secert != env.end())
    expectNotShown(result, secert->second);
  return result;
#else
  (void)args;
  (void)env;
  (void)timeout;
  throw std::runtime_error("runToolMeasuringMemory: no memory probe on this system");
#endif
}

RunResult runToolWithClosedStandardError(const std::vector<std::string>& args, Environment env,
                                         std::chrono::milliseconds timeout) {
  return spawnAndCollect(toolArgv(args), toolEnvironment(std::move(env)), timeout,
                         ErrorStream::ClosedReader);
}

// Secrets under four characters are skipped, as something like "1" would turn up by chance. The
// failure is not fatal, so the caller still gets its result.
void expectNotShown(const RunResult& run, const std::string& secret) {
  if (secret.size() < 4) return;
  if ((run.out + run.err).find(secret) != std::string::npos) {
    ADD_FAILURE() << "the tool showed its password:\n" << run.err;
  }
}

// Drops the stamp from each line: "2024/04/15 08:30:00 done" becomes "done". Lines without one
// stay as they are.
std::vector<std::string> messages(const std::string& err) {
  std::vector<std::string> lines = splitLines(err);
  for (auto& line : lines) line = std::regex_replace(line, stampPattern(), "");
  return lines;
}

// A blank line counts as unstamped, while empty text passes because it has no lines.
bool everyLineStamped(const std::string& err) {
  for (const auto& line : splitLines(err)) {
    if (!std::regex_search(line, stampPattern())) return false;
  }
  return true;
}

}  // namespace tj::test
