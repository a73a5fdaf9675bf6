// A local file's whole content as bytes ("" when it cannot be read): files on a share that a
// real server serves, and the logs and output files the tests look into.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tj::test {

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tj::test
