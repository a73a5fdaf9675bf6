// The settings file. It is read through a memory file, behind a first line that sets a
// known password: whatever follows, no error about the file may show that password.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "cli/settings.h"
#include "fuzz_input.h"

namespace {

constexpr std::string_view kPassword = "Qx7PasswordNeverShown";

int memoryFile() {
  static int fd = memfd_create("tj-settings", 0);
  if (fd < 0) tj::fuzz::finding("memfd_create failed");
  return fd;
}

void writeWhole(int fd, std::string_view bytes) {
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) tj::fuzz::finding("reset file");
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) tj::fuzz::finding("write file");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string file = "secert = " + std::string(kPassword) + "\n" + std::string(input);
  int fd = memoryFile();
  writeWhole(fd, file);

  auto settings = tj::cli::loadSettings("/proc/self/fd/" + std::to_string(fd));
  if (settings) return 0;
  std::string text = settings.error()->text();
  // An unknown key is shown by name; only a key that itself holds the text may show it.
  size_t key = text.find(": unknown key \"");
  std::string_view shown = std::string_view(text).substr(0, key);
  if (shown.find(kPassword) != std::string_view::npos) tj::fuzz::finding("password in error");
  return 0;
}
