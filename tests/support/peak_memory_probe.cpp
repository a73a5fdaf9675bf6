// Runs a program and writes its peak resident set size, in KiB, to a file:
//   tj_peak_memory_probe <report file> <program> [arguments...]
// and ends as the program ended (its exit status, or the same signal).
//
// Why a program of its own: the kernel counts into a process's peak the memory of the process
// it was started from, up to the moment it runs its program (exec). A test that started the
// tool itself would see its own peak in the tool's. This probe is small, and the tool starts
// from a copy of it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <report file> <program> [arguments...]\n", argv[0]);
    return 125;
  }
  pid_t child = fork();
  if (child < 0) return 125;
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 125;
  }
  if (FILE* report = std::fopen(argv[1], "w")) {
    std::fprintf(report, "%ld\n", usage.ru_maxrss);
    std::fclose(report);
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
