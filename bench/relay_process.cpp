/*
 * Runs a child program with its standard output on a pipe and turns the text lines it prints into
 * figures. The constructor takes the first line, which gives the port, so later lines are left for
 * ended(). Both read through readLine, which keeps bytes past a newline in pending_ for the next
 * call. The destructor stops the child and collects its exit status.
 */
#include "relay_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tj::bench {

RelayProcess::RelayProcess(const std::string& binary, int targetPort,
                           std::chrono::microseconds delay)
    : delay_(delay) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child, apart from the copy that dup2 makes as
  // its standard output. The parent closes its own write end after the spawn, so reading meets end
  // of file once the child is gone.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<std::string> argv = {binary, std::to_string(targetPort),
                                   std::to_string(delay.count())};
  // These pointers lead into the strings of `argv`, which must stay unchanged until posix_spawn
  // returns.
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  char* env[] = {nullptr};
  // posix_spawn does not search PATH, and it returns the error number instead of setting errno.
  int error = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, args.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  out_ = fds[0];
  if (error != 0) {
    ::close(out_);
    throw std::runtime_error("cannot start " + binary + ": " + std::strerror(error));
  }
  std::string line;
  if (!readLine(line, std::chrono::seconds(10)) ||
      std::sscanf(line.c_str(), "port %d", &port_) != 1) {
    throw std::runtime_error("tj_relay did not start: " + line);
  }
}

RelayProcess::~RelayProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_ >= 0) ::close(out_);
}

bool RelayProcess::readLine(std::string& line, std::chrono::milliseconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  for (;;) {
    // A line already held is returned before the clock is looked at. On a timeout or end of file
    // an incomplete line stays in pending_.
    if (std::size_t end = pending_.find('\n'); end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check above decides
    // whether to stop.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<RelayedConnection> RelayProcess::ended(std::size_t count,
                                                   std::chrono::milliseconds most) {
  std::vector<RelayedConnection> connections;
  const auto deadline = std::chrono::steady_clock::now() + most;
  std::string line;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Once `count` are in, only lines already written are taken.
    if (connections.size() >= count) left = std::chrono::milliseconds(0);
    if (!readLine(line, std::max(left, std::chrono::milliseconds(1)))) break;
    RelayedConnection c;
    int failedAt = 0;
    // Fields read with %*s and the %n position are not counted, so a full match gives 5. Other
    // lines are skipped and do not count towards `count`.
    if (std::sscanf(line.c_str(),
                    "connection %*s up-pieces %ld down-pieces %ld up-bytes %*s down-bytes %*s "
                    "round-trips %ld late-max-us %lf late-mean-us %lf%n",
                    &c.upPieces, &c.downPieces, &c.roundTrips, &c.lateMaxUs, &c.lateMeanUs,
                    &failedAt) == 5) {
      c.failed = line.find(" failed", static_cast<std::size_t>(failedAt)) != std::string::npos;
      connections.push_back(c);
    }
  }
  return connections;
}

}  // namespace tj::bench
