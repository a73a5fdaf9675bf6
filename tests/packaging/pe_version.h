// The version resource of a Windows executable, read from its file on any system: what
// Explorer shows under Properties, Details.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tj::test {

struct PeVersion {
  std::array<unsigned, 4> fileVersion{};  // VS_FIXEDFILEINFO, e.g. 0, 1, 0, 0
  std::array<unsigned, 4> productVersion{};
  std::map<std::string, std::string> strings;  // StringFileInfo: FileVersion, ProductName, ...
};

// The executable's RT_VERSION resource, or nullopt with `why` set when it has none or the file
// is not a PE image.
std::optional<PeVersion> readPeVersion(const std::filesystem::path& exe, std::string& why);

}  // namespace tj::test
