/*
 * Converts between UTF-8 and the platform's own form of environment variables and file names. The
 * Windows branch goes through UTF-16 and the wide C functions, while the other hands the bytes on
 * unchanged.
 */
#include "base/system_text.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <climits>
#endif

namespace tj {

#ifdef _WIN32
std::wstring wideFromUtf8(std::string_view text) {
  // Win32 takes the length as an int and rejects zero, so both cases end here with an empty
  // result.
  if (text.empty() || text.size() > INT_MAX) return {};
  int size = static_cast<int>(text.size());
  // This call only measures: "é" is two bytes in and one wide unit out. Given an explicit length,
  // it counts no terminator.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

std::string utf8FromWide(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  int size = static_cast<int>(text.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::optional<std::string> environmentVariable(const char* name) {
  const wchar_t* value = _wgetenv(wideFromUtf8(name).c_str());
  if (value == nullptr) return std::nullopt;
  return utf8FromWide(value);
}

std::FILE* openForReading(const std::string& path) {
  return _wfopen(wideFromUtf8(path).c_str(), L"rb");
}

std::string utf8Path(const std::filesystem::path& path) {
  return utf8FromWide(path.wstring());
}
#else
std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  // Tested first because a std::string must not be built from null; a variable set to nothing
  // still yields "".
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::FILE* openForReading(const std::string& path) {
  return std::fopen(path.c_str(), "rb");
}

std::string utf8Path(const std::filesystem::path& path) {
  return path.string();
}
#endif

}  // namespace tj
