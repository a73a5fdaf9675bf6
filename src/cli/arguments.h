// The process's arguments as UTF-8 texts, the program's name first.
#pragma once

#include <string>
#include <vector>

namespace tj::cli {

// On Windows the UTF-16 command line is split by the platform's rules and turned
// into UTF-8; elsewhere the arguments are taken as they are.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace tj::cli
