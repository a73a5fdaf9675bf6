// The tool's settings: read once at start from tj.conf and the environment.
#pragma once

#include <string>

#include "base/error.h"

namespace tj::cli {

inline constexpr const char* kDefaultFolder = "云盘管理/日志/机电学院";

struct Settings {
  std::string webdav;  // root URL of the share
  std::string user;
  std::string secert;  // the password; never printed
  std::string folder = kDefaultFolder;
  std::string ca;          // extra CA bundle to trust for https shares
  std::string configPath;  // the settings file that was looked for
};

// Where tj.conf is looked for: $TJ_CONFIG, else tj.conf beside the executable.
std::string settingsPath();

// Reads the settings file at `path` (a missing file is no error), then lets the
// environment variables TJ_WEBDAV, TJ_USER, TJ_SECERT, TJ_FOLDER and TJ_CA
// override each key. A file that cannot be parsed fails with its name and line.
Result<Settings> loadSettings(const std::string& path);

// Checks what a walk needs: the share's root URL.
Status requireShare(const Settings& settings);

}  // namespace tj::cli
