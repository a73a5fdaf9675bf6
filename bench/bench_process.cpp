#include "bench_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tally/marker_counter.h"

namespace tj::bench {

std::string searchPath() {
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/bin:/bin";
}

namespace {

// The peak RSS a child reports through wait4 includes the memory of the process it was
// spawned from (Linux keeps the high-water mark across exec), so the program runs as a child
// of GNU time, a small process, which writes the program's own figure to a file.
constexpr const char* kTime = "/usr/bin/time";

std::int64_t readPeakKiB(const std::string& file) {
  std::FILE* in = std::fopen(file.c_str(), "r");
  if (!in) return 0;
  // The last line holds the figure; a line about a failed exit may come before it.
  long long kib = 0;
  char line[256];
  while (std::fgets(line, sizeof line, in)) kib = std::atoll(line);
  std::fclose(in);
  return kib;
}

}  // namespace

Measured measure(const std::vector<std::string>& command, const Environment& env, Capture capture) {
  char rssFile[] = "/tmp/tj-bench-rss-XXXXXX";
  int rssFd = ::mkstemp(rssFile);
  if (rssFd < 0) throw std::runtime_error("mkstemp failed");
  ::close(rssFd);
  std::vector<std::string> argv = {kTime, "-f", "%M", "-o", rssFile};
  argv.insert(argv.end(), command.begin(), command.end());

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int kept = capture == Capture::Stderr ? 2 : 1;
  const int dropped = kept == 1 ? 2 : 1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kept);
  posix_spawn_file_actions_addopen(&actions, dropped, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  Measured result;
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (error != 0) {
    ::close(pipeFds[0]);
    ::unlink(rssFile);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  }

  tally::MarkerCounter markers;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    ssize_t n = ::read(pipeFds[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (capture == Capture::StdoutMarkers) {
      markers.feed(std::span<const char>(buffer.data(), static_cast<std::size_t>(n)));
    } else {
      result.text.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  ::close(pipeFds[0]);

  // The usage wait4 gives includes the children the child waited for: GNU time's own, under
  // a millisecond, and the program's. GNU time prints it to a hundredth of a second
  // only; the kernel's figure is finer.
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  result.peakRssKiB = readPeakKiB(rssFile);
  ::unlink(rssFile);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.success = markers.success();
  result.filtered = markers.filtered();
  return result;
}

}  // namespace tj::bench
