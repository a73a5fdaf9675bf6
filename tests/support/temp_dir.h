// A temporary directory removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace tj::test {

class TempDir {
 public:
  // Created below the system's temp directory with mode 0755, so that a server running under
  // another account can reach what is inside.
  explicit TempDir(const std::string& prefix = "tj-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tj::test
