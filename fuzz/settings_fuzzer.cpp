// The settings file. It is read through a memory file, behind a first line that sets a
// known password: whatever follows, no error about the file may show that password.
// Errors do show keys and the values of settings that are not secret, so an input that
// itself holds the password's text proves nothing and is passed over.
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
  if (input.find(kPassword) != std::string_view::npos) return 0;
  std::string file = "secert = " + std::string(kPassword) + "\n" + std::string(input);
  int fd = memoryFile();
  writeWhole(fd, file);

  auto settings = tj::cli::loadSettings("/proc/self/fd/" + std::to_string(fd));
  if (settings) return 0;
  if (settings.error()->text().find(kPassword) != std::string::npos) {
    tj::fuzz::finding("password in error");
  }
  return 0;
}
