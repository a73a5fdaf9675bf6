// Chinese text where the system keeps it: a temporary folder whose name holds Chinese, and
// an environment variable set for one test. Both go through the platform's Unicode interfaces
// (the wide ones on Windows), as another program would set them, so that a suite can check
// that the tool reads them back as UTF-8.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tj::test {

// A path as UTF-8 text, in the standard library's own conversion.
inline std::string utf8Text(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A new folder "tj-机电学院-<n>" below the system's temp folder, removed with everything in it
// when the object goes.
class ChineseTempDir {
 public:
  ChineseTempDir() {
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string number = std::to_string(stamp);
    path_ = std::filesystem::temp_directory_path() /
            std::filesystem::path(u8"tj-机电学院-" + std::u8string(number.begin(), number.end()));
    std::filesystem::create_directories(path_);
  }
  ~ChineseTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ChineseTempDir(const ChineseTempDir&) = delete;
  ChineseTempDir& operator=(const ChineseTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable to a UTF-8 value for the object's life; the earlier state
// comes back when it goes.
class ScopedVariable {
 public:
  ScopedVariable(std::u8string_view name, std::u8string_view value) : name_(native(name)) {
    if (const auto* old = get(name_)) earlier_ = old;
    set(name_, native(value).c_str());
  }
  ~ScopedVariable() {
    if (earlier_) {
      set(name_, earlier_->c_str());
    } else {
      unset(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // The platform's own text: UTF-16 on Windows, the UTF-8 bytes elsewhere.
  using Native = std::filesystem::path::string_type;
  static Native native(std::u8string_view text) {
    return std::filesystem::path(std::u8string(text)).native();
  }
#ifdef _WIN32
  static const wchar_t* get(const Native& name) {
    return _wgetenv(name.c_str());
  }
  static void set(const Native& name, const wchar_t* value) {
    _wputenv_s(name.c_str(), value);
  }
  static void unset(const Native& name) {
    _wputenv_s(name.c_str(), L"");
  }
#else
  static const char* get(const Native& name) {
    return std::getenv(name.c_str());
  }
  static void set(const Native& name, const char* value) {
    ::setenv(name.c_str(), value, 1);
  }
  static void unset(const Native& name) {
    ::unsetenv(name.c_str());
  }
#endif

  Native name_;
  std::optional<Native> earlier_;
};

}  // namespace tj::test
