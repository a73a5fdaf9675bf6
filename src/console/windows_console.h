// Standard error on Windows. A console gets the UTF-8 text as UTF-16 through WriteConsoleW,
// so Chinese text shows as characters whatever the console's code page; a file or a pipe
// gets the UTF-8 bytes unchanged.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/writer.h"

namespace tj::console {

// Turns UTF-8 arriving in pieces into UTF-16; a sequence cut at the end of one piece is
// held back and joined to the next. Invalid bytes become U+FFFD, the text after them is kept.
class Utf8Joiner {
 public:
  std::wstring feed(std::string_view bytes);
  // Test seam: the bytes held back; the tool never asks.
  size_t pending() const { return pending_.size(); }

 private:
  std::string pending_;
};

// A writer for a Windows handle (a HANDLE passed as void*): WriteConsoleW when the handle
// answers GetConsoleMode, WriteFile with the bytes unchanged otherwise.
std::unique_ptr<Writer> makeHandleWriter(void* handle);

// True when the handle is a console (it answers GetConsoleMode).
bool isConsole(void* handle);

// The writer for the process's standard error, made once when first asked for.
Writer& windowsStandardError();

}  // namespace tj::console
