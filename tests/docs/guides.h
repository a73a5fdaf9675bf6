// Where the two operators' guides are, relative to the source folder, and the sections that
// hold their console-line tables.
#pragma once

namespace tj::test {

inline constexpr const char* kEnglishGuide = "docs/operating.md";
inline constexpr const char* kChineseGuide = "README.zh-CN.md";

inline constexpr const char* kEnglishConsoleLines = "Console lines and exit status";
inline constexpr const char* kChineseConsoleLines = "显示的内容";

}  // namespace tj::test
