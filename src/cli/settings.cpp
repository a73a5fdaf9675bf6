#include "cli/settings.h"

#include "cli/system_text.h"

#include <ini.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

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
    state->settings->secert = value;
  } else if (key == "folder") {
    state->settings->folder = value;
  } else if (key == "ca") {
    state->settings->ca = value;
  } else {
    if (state->unknownKey.empty()) state->unknownKey = key;
    return 0;
  }
  return 1;
}

void override(std::string& field, const char* variable) {
  if (auto value = environmentVariable(variable)) field = std::move(*value);
}

}  // namespace

std::string settingsPath() {
  std::string fromEnv = environmentVariable("TJ_CONFIG").value_or("");
  if (!fromEnv.empty()) return fromEnv;
  return utf8Path(executableDir() / "tj.conf");
}

Result<Settings> loadSettings(const std::string& path) {
  Settings settings;
  settings.configPath = path;

  std::unique_ptr<FILE, int (*)(FILE*)> file(openForReading(path), &std::fclose);
  if (file) {
    ParseState state;
    state.settings = &settings;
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
  override(settings.secert, "TJ_SECERT");
  override(settings.folder, "TJ_FOLDER");
  override(settings.ca, "TJ_CA");
  // The start folder is a relative path: slashes at either end would double up in paths.
  while (!settings.folder.empty() && settings.folder.front() == '/') settings.folder.erase(0, 1);
  while (!settings.folder.empty() && settings.folder.back() == '/') settings.folder.pop_back();
  return settings;
}

Status requireShare(const Settings& settings) {
  if (!settings.webdav.empty()) return {};
  return fail("setting \"webdav\" is not set: put \"webdav = <root URL of the share>\" in " +
              settings.configPath + " or set TJ_WEBDAV");
}

}  // namespace tj::cli
