#include "cli/settings.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "base/system_text.h"
#include "base/text.h"
#include "cli/protected_secret.h"
#include "cli/settings_text.h"
#include "report/report_form.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tj::cli {
namespace {

std::filesystem::path executableDir() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return std::filesystem::path(buffer).parent_path();
#else
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
#endif
}

#ifndef _WIN32
// $XDG_CONFIG_HOME, or $HOME/.config when that is unset, empty or relative; nullopt without
// either.
std::optional<std::filesystem::path> userConfigFolder() {
  std::filesystem::path xdg(environmentVariable("XDG_CONFIG_HOME").value_or(""));
  if (xdg.is_absolute()) return xdg;
  std::filesystem::path home(environmentVariable("HOME").value_or(""));
  if (home.is_absolute()) return home / ".config";
  return std::nullopt;
}
#endif

// "a", "a or b", "a, b or c".
std::string listOfPlaces(const std::vector<std::string>& places) {
  std::string text;
  for (size_t i = 0; i < places.size(); ++i) {
    if (i > 0) text += i + 1 == places.size() ? " or " : ", ";
    text += places[i];
  }
  return text;
}

// The keys of the settings file, each with the environment variable that wins over it.
struct Key {
  std::string_view name;
  const char* variable;
};
constexpr std::array<Key, 11> kKeys = {{{"webdav", "TJ_WEBDAV"},
                                        {"user", "TJ_USER"},
                                        {"secert", "TJ_SECERT"},
                                        {"folder", "TJ_FOLDER"},
                                        {"ca", "TJ_CA"},
                                        {"idle_timeout", "TJ_IDLE_TIMEOUT"},
                                        {"dry_run", "TJ_DRY_RUN"},
                                        {"parallel", "TJ_PARALLEL"},
                                        {"report", "TJ_REPORT"},
                                        {"retry_for", "TJ_RETRY_FOR"},
                                        {"max_requests", "TJ_MAX_REQUESTS"}}};

// A setting's value as given, and where: "settings file <file>" or "environment variable <name>",
// the start of the line that refuses it.
struct Given {
  std::string text;
  std::string source;
  int line = 0;  // its line in the settings file; 0 from the environment
};
using GivenValues = std::map<std::string_view, Given>;

// The whole of a settings file, or nullopt when it cannot be read (errno set); an empty text
// when there is no such file.
std::optional<std::string> fileText(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(openForReading(path), &std::fclose);
  if (!file) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
  // A folder opens on Linux, and fails only here.
  if (std::ferror(file.get())) return std::nullopt;
  return text;
}

// The values the settings file gives. Its first fault, in the order of its lines, fails the
// read: a line that cannot be read, an unknown key, a key given a second time. Only keys
// are ever shown: a value may be the password.
Status readSettingsFile(const std::string& path, GivenValues& given) {
  const std::string source = "settings file " + path;
  auto text = fileText(path);
  if (!text) return fail(source + " cannot be opened");
  SettingsText read = readSettingsText(*text);
  for (SettingsLine& line : read.keys) {
    const Key* key = nullptr;
    for (const Key& known : kKeys) {
      if (known.name == line.key) key = &known;
    }
    if (key == nullptr) {
      return fail(source + " line " + std::to_string(line.number) + ": unknown key \"" + line.key +
                  "\"");
    }
    if (auto earlier = given.find(key->name); earlier != given.end()) {
      return fail(source + ": \"" + line.key + "\" is given twice, on lines " +
                  std::to_string(earlier->second.line) + " and " + std::to_string(line.number));
    }
    given[key->name] = {.text = std::move(line.value), .source = source, .line = line.number};
  }
  if (read.unreadableLine != 0) {
    return fail(source + " line " + std::to_string(read.unreadableLine) + " cannot be read");
  }
  return {};
}

// A file named in the settings file, taken from that file's folder when it is relative: the
// working folder of a scheduled run is nothing the operator chose.
std::string besideSettingsFile(const std::string& path, const std::string& settingsFile) {
  const std::filesystem::path named(std::u8string(path.begin(), path.end()));
  if (path.empty() || !named.is_relative()) return path;
  const std::filesystem::path file(std::u8string(settingsFile.begin(), settingsFile.end()));
  return utf8Path((file.parent_path() / named).make_preferred());
}

// A whole number from 0 to `most`, in plain decimal digits.
std::optional<long long> wholeNumber(std::string_view text, long long most) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  long long number = 0;
  for (char digit : text) {
    number = number * 10 + (digit - '0');
    if (number > most) return std::nullopt;
  }
  return number;
}

// "N/S": N requests in any S seconds, each a whole number from 1 to its bound.
// A setting of whole seconds from 0 to `most`, when given; `zero` says what 0 means. A value
// out of range is refused naming the setting, where it came from and the value.
Status takeSeconds(const GivenValues& given, std::string_view key, std::chrono::seconds most,
                   std::string_view zero, std::chrono::seconds& into) {
  auto found = given.find(key);
  if (found == given.end()) return {};
  const Given& value = found->second;
  auto seconds = wholeNumber(value.text, most.count());
  if (!seconds) {
    return fail(value.source + ": \"" + std::string(key) +
                "\" must be a whole number of seconds from 0 to " + std::to_string(most.count()) +
                " (0: " + std::string(zero) + "), not \"" + value.text + "\"");
  }
  into = std::chrono::seconds(*seconds);
  return {};
}

std::optional<webdav::RequestLimit> requestLimit(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto requests = wholeNumber(text.substr(0, slash), kMostLimitRequests);
  auto seconds = wholeNumber(text.substr(slash + 1), kMostLimitWindow.count());
  if (!requests || !seconds || *requests < 1 || *seconds < 1) return std::nullopt;
  return webdav::RequestLimit{.requests = static_cast<int>(*requests),
                              .window = std::chrono::seconds(*seconds)};
}

}  // namespace

std::vector<std::filesystem::path> settingsFolders(const std::filesystem::path& executableFolder,
                                                   const std::filesystem::path& systemFolder) {
  std::vector<std::filesystem::path> folders{executableFolder};
#ifndef _WIN32
  if (auto user = userConfigFolder()) folders.push_back(*user / "tj");
  folders.push_back(systemFolder);
#else
  (void)systemFolder;
#endif
  return folders;
}

SettingsLocation locateSettings(const std::vector<std::filesystem::path>& folders) {
  std::string named = environmentVariable("TJ_CONFIG").value_or("");
  if (!named.empty()) return {.file = named, .searched = {named}};

  SettingsLocation location;
  for (const auto& folder : folders) {
    std::filesystem::path candidate = folder / "tj.conf";
    location.searched.push_back(utf8Path(candidate));
    // A place that cannot even be looked at (no permission on a folder) holds no file for us.
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) {
      location.file = location.searched.back();
      break;
    }
  }
  return location;
}

SettingsLocation settingsLocation() {
  return locateSettings(settingsFolders(executableDir(), "/etc/tj"));
}

Result<Settings> loadSettings(const std::string& path) {
  return loadSettings(SettingsLocation{.file = path, .searched = {path}});
}

Result<Settings> loadSettings(const SettingsLocation& location) {
  Settings settings;
  settings.configPath = location.file;
  settings.searched = location.searched;

  // No settings file found: the environment alone gives the settings.
  GivenValues given;
  if (!location.file.empty()) {
    if (auto read = readSettingsFile(location.file, given); !read) return fail(read.error());
  }
  for (std::string_view key : {"ca", "report"}) {
    if (auto file = given.find(key); file != given.end()) {
      file->second.text = besideSettingsFile(file->second.text, location.file);
    }
  }
  // A variable that is set wins, even when empty.
  for (const Key& key : kKeys) {
    if (auto value = environmentVariable(key.variable)) {
      given[key.name] = {.text = std::move(*value),
                         .source = std::string("environment variable ") + key.variable};
    }
  }

  auto take = [&given](std::string_view key, std::string& field) {
    if (auto value = given.find(key); value != given.end()) field = value->second.text;
  };
  take("webdav", settings.webdav);
  take("user", settings.user);
  take("secert", settings.password);
  take("folder", settings.folder);
  take("ca", settings.ca);
  take("report", settings.report);
  if (auto webdav = given.find("webdav"); webdav != given.end()) {
    settings.webdavFromEnvironment = webdav->second.line == 0;
  }
  // The start folder is a relative path: slashes at either end would double up in paths.
  settings.folder = std::string(trim(settings.folder, "/"));

  // A value out of range is refused naming the setting, where it came from and the value.
  if (Status idle =
          takeSeconds(given, "idle_timeout", kMostIdleTimeout, "no limit", settings.idleTimeout);
      !idle) {
    return fail(idle.error());
  }
  if (auto dryRun = given.find("dry_run"); dryRun != given.end()) {
    const Given& value = dryRun->second;
    if (value.text != "1" && value.text != "0") {
      return fail(value.source + ": \"dry_run\" must be 1 or 0, not \"" + value.text + "\"");
    }
    settings.dryRun = value.text == "1";
  }
  if (auto parallel = given.find("parallel"); parallel != given.end()) {
    const Given& value = parallel->second;
    auto requests = wholeNumber(value.text, kMostParallel);
    if (!requests || *requests < 1) {
      return fail(value.source + ": \"parallel\" must be a whole number from 1 to " +
                  std::to_string(kMostParallel) + ", not \"" + value.text + "\"");
    }
    settings.parallel = static_cast<int>(*requests);
  }
  if (Status retryFor =
          takeSeconds(given, "retry_for", kMostRetryFor, "no waiting", settings.retryFor);
      !retryFor) {
    return fail(retryFor.error());
  }
  if (auto maxRequests = given.find("max_requests"); maxRequests != given.end()) {
    const Given& value = maxRequests->second;
    settings.maxRequests = requestLimit(value.text);
    if (!settings.maxRequests) {
      return fail(value.source +
                  ": \"max_requests\" must be N/S, at most N requests in any S seconds, N from 1 "
                  "to " +
                  std::to_string(kMostLimitRequests) + " and S from 1 to " +
                  std::to_string(kMostLimitWindow.count()) + ", not \"" + value.text + "\"");
    }
  }

  if (auto report = given.find("report"); report != given.end() && !report->second.text.empty()) {
    if (Status named = report::checkReportName(report->second.text); !named) {
      return fail(report->second.source + ": " + errorText(named.error()));
    }
  }

  if (isProtectedSecret(settings.password)) {
    auto password = unprotectSecret(settings.password);
    // Named by where it came from, never by its value.
    const std::string& source = given.at("secert").source;
    if (!password) return fail(source + ": " + errorText(password.error()));
    settings.password = std::move(*password);
  }
  return settings;
}

Status requireShare(const Settings& settings) {
  if (!settings.webdav.empty()) return {};
  if (settings.webdavFromEnvironment) {
    return fail(
        "environment variable TJ_WEBDAV is set but empty: set it to the root URL of the share, "
        "or remove it");
  }
  if (!settings.configPath.empty() || settings.searched.size() < 2) {
    std::string file =
        settings.configPath.empty() ? listOfPlaces(settings.searched) : settings.configPath;
    return fail("setting \"webdav\" is not set: put \"webdav = <root URL of the share>\" in " +
                file + " or set TJ_WEBDAV");
  }
  return fail(
      "setting \"webdav\" is not set and no settings file was found: put "
      "\"webdav = <root URL of the share>\" in " +
      listOfPlaces(settings.searched) + " (the first one found is read) or set TJ_WEBDAV");
}

}  // namespace tj::cli
