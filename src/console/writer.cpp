#include "console/writer.h"

#include <atomic>

#ifdef _WIN32
#include "console/windows_console.h"
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace tj::console {
namespace {

#ifndef _WIN32
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
};
#endif

// The writer a test put in place of standard error; null for none.
std::atomic<Writer*> replacement{nullptr};

// The writer for standard error, chosen once when first used.
Writer& standardError() {
#ifdef _WIN32
  static Writer& writer = windowsStandardError();
#else
  static FdWriter writer(2);
#endif
  return writer;
}

}  // namespace

void setWriter(Writer* writer) {
  replacement.store(writer);
}

Writer& currentWriter() {
  Writer* w = replacement.load();
  return w ? *w : standardError();
}

}  // namespace tj::console
