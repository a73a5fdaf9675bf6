#include "report/replacing_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#endif

namespace tj::report {
namespace {

std::filesystem::path fromUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// What the system says of the last failure (errno).
std::string systemReason() {
  return std::strerror(errno);
}

#ifdef _WIN32
int processId() {
  return _getpid();
}
std::FILE* openForWriting(const std::filesystem::path& path) {
  return _wfopen(path.c_str(), L"wb");
}
int syncToDisk(std::FILE* file) {
  return _commit(_fileno(file));
}
void removeOnSignal(const std::filesystem::path&) {}
void keepOnSignal() {}
#else
int processId() {
  return static_cast<int>(getpid());
}
// Made anew, never opened through a link someone else put under its name: a link there would
// have the report written over the file it points to. A file left there by an earlier run
// that was killed outright is removed first.
std::FILE* openForWriting(const std::filesystem::path& path) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags, 0666);
  if (fd < 0 && errno == EEXIST && unlink(path.c_str()) == 0) fd = open(path.c_str(), kFlags, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int reason = errno;
    close(fd);
    unlink(path.c_str());
    errno = reason;
  }
  return file;
}
int syncToDisk(std::FILE* file) {
  return fsync(fileno(file));
}

// The temporary file a signal removes before the process ends. A copy of its name is kept
// for the handler, which may use nothing but the name and the system's calls.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<const char*> temporaryToRemove{nullptr};
std::string temporaryName;

void removeAndEnd(int number) {
  if (const char* name = temporaryToRemove.load()) unlink(name);
  // The handler was reset as it was called: raised again, the signal ends the process as
  // it would have.
  raise(number);
}

void removeOnSignal(const std::filesystem::path& temporary) {
  temporaryName = temporary.native();
  temporaryToRemove = temporaryName.c_str();
  for (int number : kEndingSignals) {
    struct sigaction current {};
    sigaction(number, nullptr, &current);
    // A signal the tool was started to ignore (nohup) stays ignored.
    if (current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
  }
}

void keepOnSignal() {
  temporaryToRemove = nullptr;
  for (int number : kEndingSignals) {
    struct sigaction current {};
    sigaction(number, nullptr, &current);
    if (current.sa_handler == removeAndEnd) signal(number, SIG_DFL);
  }
}
#endif

}  // namespace

Result<std::unique_ptr<ReplacingFile>> ReplacingFile::create(const std::string& path) {
  std::filesystem::path target = fromUtf8(path);
  std::filesystem::path temporary = target;
  std::string suffix = ".";
  suffix += std::to_string(processId());
  suffix += ".tmp";
  temporary += suffix;
  std::FILE* file = openForWriting(temporary);
  if (file == nullptr) return fail(systemReason());
  removeOnSignal(temporary);
  return std::unique_ptr<ReplacingFile>(
      new ReplacingFile(std::move(target), std::move(temporary), file));
}

ReplacingFile::ReplacingFile(std::filesystem::path path, std::filesystem::path temporary,
                             std::FILE* file)
    : path_(std::move(path)), temporary_(std::move(temporary)), file_(file) {}

ReplacingFile::~ReplacingFile() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!placed_) remove();
}

void ReplacingFile::keepFailure(std::string_view step, const std::string& reason) {
  if (!failure_) failure_ = makeError(std::string(step) + ": " + reason);
}

void ReplacingFile::write(std::string_view text) {
  if (failure_ || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
    keepFailure("write", systemReason());
}

Status ReplacingFile::commit() {
  if (!failure_ && std::fflush(file_) != 0) keepFailure("write", systemReason());
  if (!failure_ && syncToDisk(file_) != 0) keepFailure("write to disk", systemReason());
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (!failure_ && closed != 0) keepFailure("close", systemReason());
  if (!failure_) {
    std::error_code error;
    std::filesystem::rename(temporary_, path_, error);
    if (error) keepFailure("rename", error.message());
  }
  if (failure_) {
    remove();
    return fail(*failure_);
  }
  placed_ = true;
  keepOnSignal();
  return {};
}

void ReplacingFile::remove() {
  keepOnSignal();
  std::error_code ignored;
  std::filesystem::remove(temporary_, ignored);
}

}  // namespace tj::report
