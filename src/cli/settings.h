// The tool's settings: read once at start from tj.conf and the environment.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "tally/tally_run.h"  // webdav::RequestLimit

namespace tj::cli {

inline constexpr const char* kDefaultFolder = "云盘管理/日志/机电学院";
// The longest a request may go without a byte sent or received; 0 waits forever.
inline constexpr std::chrono::seconds kDefaultIdleTimeout{600};
inline constexpr std::chrono::seconds kMostIdleTimeout{86400};
// Requests a walk may keep in flight at once.
inline constexpr int kMostParallel = 32;
// How long one request may wait in all for a share that refused it or lost its answer; 0
// never waits.
inline constexpr std::chrono::seconds kDefaultRetryFor{1800};
inline constexpr std::chrono::seconds kMostRetryFor{86400};
// The bounds of max_requests, N requests in any S seconds.
inline constexpr int kMostLimitRequests = 1000000;
inline constexpr std::chrono::seconds kMostLimitWindow{86400};

struct Settings {
  std::string webdav;  // root URL of the share
  std::string user;
  std::string password;  // key "secert"; unprotected when it was stored protected; never printed
  std::string folder = kDefaultFolder;
  std::string ca;  // extra CA bundle to trust for https shares
  std::chrono::seconds idleTimeout = kDefaultIdleTimeout;  // key "idle_timeout"
  bool dryRun = false;  // key "dry_run": read and count, change nothing on the share
  int parallel = 1;     // key "parallel": requests in flight at once, 1 to kMostParallel
  std::chrono::seconds retryFor = kDefaultRetryFor;  // key "retry_for"
  std::optional<webdav::RequestLimit> maxRequests;   // key "max_requests", "N/S"; none unset
  std::string report;  // the run report's file, ending in .csv or .json; "" for none
  bool webdavFromEnvironment = false;  // TJ_WEBDAV was set, and so named when it is empty
  std::string configPath;              // the settings file; "" when none was found (TJ_CONFIG's
                                       // file is named here even when it is missing)
  std::vector<std::string> searched;   // every place a settings file was looked for, in order
};

// Where the settings file is: the one to read and the places looked at to find it.
struct SettingsLocation {
  std::string file;  // "" when no place holds one
  std::vector<std::string> searched;
};

// The folders that may hold tj.conf when TJ_CONFIG is unset, in the order they are searched:
// the executable's folder; on Linux then the user's configuration folder
// ($XDG_CONFIG_HOME/tj, or $HOME/.config/tj when that is unset, empty or relative) and
// `systemFolder`. On Windows the executable's folder is the only one.
std::vector<std::filesystem::path> settingsFolders(const std::filesystem::path& executableFolder,
                                                   const std::filesystem::path& systemFolder);

// The file named by TJ_CONFIG when that is set (whether it exists or not: the only place looked
// at), else the first tj.conf found in `folders`.
SettingsLocation locateSettings(const std::vector<std::filesystem::path>& folders);

// locateSettings() over this executable's folders, with /etc/tj as the system folder.
SettingsLocation settingsLocation();

// Reads the settings file (a missing one is no error; its format in settings_text.h), then lets
// the environment variables TJ_WEBDAV, TJ_USER, TJ_SECERT, TJ_FOLDER, TJ_CA, TJ_IDLE_TIMEOUT,
// TJ_DRY_RUN, TJ_PARALLEL, TJ_REPORT, TJ_RETRY_FOR and TJ_MAX_REQUESTS override each key, even
// when set but empty. A relative "ca" or "report" in the file is taken from the file's folder.
// The file fails with its name and line when a line cannot be read or holds an unknown key, and
// with both lines when a key is given twice; an idle_timeout, dry_run, parallel, retry_for or
// max_requests out of its range, or a report with another ending than .csv or .json, fails
// naming where it came from. A protected password ("dpapi:...") is unprotected here; when that
// cannot be done the load fails, naming where the value came from but never the value.
Result<Settings> loadSettings(const SettingsLocation& location);
// The same for one given file.
Result<Settings> loadSettings(const std::string& path);

// Checks what a walk needs: the share's root URL; an empty TJ_WEBDAV is named as the cause.
Status requireShare(const Settings& settings);

}  // namespace tj::cli
