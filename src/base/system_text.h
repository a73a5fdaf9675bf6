// Environment variables and file names as UTF-8 on every platform. On Windows the
// narrow C functions use the ANSI code page, where Chinese text does not survive.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tj {

// The variable's value, or nullopt when it is not set.
std::optional<std::string> environmentVariable(const char* name);

// Opens a file named by a UTF-8 path for reading in binary mode; null on failure (errno set).
std::FILE* openForReading(const std::string& path);

// A file system path as UTF-8 text.
std::string utf8Path(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-8 to UTF-16 and back, as the Windows wide-character functions take and give text.
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);
#endif

}  // namespace tj
