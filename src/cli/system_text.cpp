/*
 * Reads environment variables, opens files and turns paths into text, with UTF-8 on the caller's
 * side. On Windows the text passes through widen and narrow around the wide-character calls;
 * elsewhere the bytes go through unconverted.
 */
#include "cli/system_text.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <climits>
#endif

namespace tj::cli {

#ifdef _WIN32
namespace {

std::wstring widen(const std::string& text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  int size = static_cast<int>(text.size());
  // The first call only measures: "é", two bytes, gives n = 1. With an explicit length no
  // terminator is counted, so the string is sized exactly.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  int size = static_cast<int>(text.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::optional<std::string> environmentVariable(const char* name) {
  const wchar_t* value = _wgetenv(widen(name).c_str());
  if (value == nullptr) return std::nullopt;
  return narrow(value);
}

std::FILE* openForReading(const std::string& path) {
  // Binary mode keeps CR LF pairs as they are. The caller must close the file; null means it could
  // not be opened.
  return _wfopen(widen(path).c_str(), L"rb");
}

std::string utf8Path(const std::filesystem::path& path) {
  return narrow(path.wstring());
}
#else
std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  // Unset gives nullopt, while a variable set to nothing gives an empty string.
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

}  // namespace tj::cli
