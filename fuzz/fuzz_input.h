// Helpers shared by the fuzz targets: cutting one input into pieces, and a console that
// swallows what the code under test prints.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/writer.h"

namespace tj::fuzz {

// The pieces of `text` between separators, empty ones included.
inline std::vector<std::string> splitAt(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    pieces.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

// Ends the run as a finding: libFuzzer keeps the input that got here.
[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

class SilentConsole : public console::Writer {
 public:
  void write(std::string_view) override {}
};

// Sends console lines nowhere for the life of the process.
inline void silenceConsole() {
  static SilentConsole silent;
  console::setWriter(&silent);
}

}  // namespace tj::fuzz
