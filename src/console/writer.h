// Where console text goes. On Linux the UTF-8 bytes go to standard error unchanged;
// a Windows console gets them as UTF-16 (see windows_console.h).
#pragma once

#include <string_view>

namespace tj::console {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes the bytes in one go; a failed write goes unnoticed.
  virtual void write(std::string_view bytes) = 0;
};

// The writer every console function uses; tests replace it. Null restores standard error.
void setWriter(Writer* writer);
Writer& currentWriter();

}  // namespace tj::console
