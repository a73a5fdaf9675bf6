#include "cli/settings.h"

#include <ini.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/system_text.h"
#include "base/text.h"
#include "cli/protected_secret.h"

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

struct ParseState {
  Settings* settings = nullptr;
  std::string unknownKey;
  std::optional<std::string> idleTimeout;  // checked once the environment had its say
};

// Called by the INI reader for every key; returns 0 to report an error on that line.
int onKey(void* user, const char* /*section*/, const char* name, const char* value) {
  auto* state = static_cast<ParseState*>(user);
  std::string key(name);
  if (key == "webdav") {
    state->settings->webdav = value;
  } else if (key == "user") {
    state->settings->user = value;
  } else if (key == "secert") {
    state->settings->password = value;
  } else if (key == "folder") {
    state->settings->folder = value;
  } else if (key == "ca") {
    state->settings->ca = value;
  } else if (key == "idle_timeout") {
    state->idleTimeout = value;
  } else {
    if (state->unknownKey.empty()) state->unknownKey = key;
    return 0;
  }
  return 1;
}

// True when the variable is set and so replaced the field.
bool override(std::string& field, const char* variable) {
  auto value = environmentVariable(variable);
  if (value) field = std::move(*value);
  return value.has_value();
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

// A whole number of seconds within the setting's range, in plain decimal digits.
std::optional<std::chrono::seconds> idleSeconds(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  long long seconds = 0;
  for (char digit : text) {
    seconds = seconds * 10 + (digit - '0');
    if (seconds > kMostIdleTimeout.count()) return std::nullopt;
  }
  return std::chrono::seconds(seconds);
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
  const std::string& path = location.file;

  std::unique_ptr<FILE, int (*)(FILE*)> file(path.empty() ? nullptr : openForReading(path),
                                             &std::fclose);
  ParseState state;
  state.settings = &settings;
  if (path.empty()) {
    // No settings file was found: the environment alone gives the settings.
  } else if (file) {
    // The reader returns the line of the first error, an unknown key included.
    int line = ini_parse_file(file.get(), &onKey, &state);
    if (line > 0 && !state.unknownKey.empty()) {
      // Only the key's name is shown: a value may be the password.
      return fail("settings file " + path + " line " + std::to_string(line) + ": unknown key \"" +
                  state.unknownKey + "\"");
    }
    if (line != 0) {
      return fail("settings file " + path + " line " + std::to_string(line) + " cannot be read");
    }
  } else if (errno != ENOENT) {
    return fail("settings file " + path + " cannot be opened");
  }

  override(settings.webdav, "TJ_WEBDAV");
  override(settings.user, "TJ_USER");
  bool passwordFromEnvironment = override(settings.password, "TJ_SECERT");
  override(settings.folder, "TJ_FOLDER");
  override(settings.ca, "TJ_CA");
  std::string idleSource = "settings file " + path;
  if (auto value = environmentVariable("TJ_IDLE_TIMEOUT")) {
    state.idleTimeout = std::move(value);
    idleSource = "environment variable TJ_IDLE_TIMEOUT";
  }
  if (state.idleTimeout) {
    auto seconds = idleSeconds(*state.idleTimeout);
    if (!seconds) {
      return fail(idleSource + ": \"idle_timeout\" must be a whole number of seconds from 0 to " +
                  std::to_string(kMostIdleTimeout.count()) + " (0: no limit), not \"" +
                  *state.idleTimeout + "\"");
    }
    settings.idleTimeout = *seconds;
  }
  // The start folder is a relative path: slashes at either end would double up in paths.
  settings.folder = std::string(trim(settings.folder, "/"));

  if (isProtectedSecret(settings.password)) {
    auto password = unprotectSecret(settings.password);
    if (!password) {
      std::string source =
          passwordFromEnvironment ? "environment variable TJ_SECERT" : "settings file " + path;
      return fail(source + ": " + errorText(password.error()));
    }
    settings.password = std::move(*password);
  }
  return settings;
}

Status requireShare(const Settings& settings) {
  if (!settings.webdav.empty()) return {};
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
