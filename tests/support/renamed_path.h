// The path the tool moves a selected file to: every ".log" becomes ".txt", left to right,
// anywhere in the path (folder names included).
#pragma once

#include <string>

namespace tj::test {

inline std::string renamedPath(std::string path) {
  for (std::size_t at = 0; (at = path.find(".log", at)) != std::string::npos; at += 4) {
    path.replace(at, 4, ".txt");
  }
  return path;
}

}  // namespace tj::test
