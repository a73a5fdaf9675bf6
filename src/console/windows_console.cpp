/*
 * Writes UTF-8 text to a Windows handle, choosing the way once, when the writer is made. For a
 * console, the joiner holds back an unfinished sequence, toUtf16 converts the complete part and
 * WriteConsoleW shows it; other handles get the bytes through WriteFile. Neither writer closes its
 * handle.
 */
#include "console/windows_console.h"

#include <windows.h>

#include "base/text_prefix.h"

namespace tj::console {
namespace {

// UTF-8 to UTF-16; each invalid byte, or each cut-off start of a sequence, becomes one U+FFFD.
// Done here rather than by MultiByteToWideChar, whose handling of invalid input varies.
std::wstring toUtf16(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    size_t length = utf8SequenceLength(lead);
    if (length <= 1) {
      out += length == 1 ? static_cast<wchar_t>(lead) : L'\xFFFD';
      ++i;
      continue;
    }
    // Keeps the lead byte's payload bits: for length 3 the mask is 0x0F, so 0xE4 gives 4.
    char32_t code = lead & (0x7F >> length);
    size_t taken = 1;
    for (; taken < length && i + taken < bytes.size(); ++taken) {
      auto byte = static_cast<unsigned char>(bytes[i + taken]);
      // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
      unsigned char low = 0x80, high = 0xBF;
      if (taken == 1) {
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
      }
      if (byte < low || byte > high) break;
      code = (code << 6) | (byte & 0x3F);
    }
    // The byte that broke the sequence is not skipped: E4 B8 41 gives one U+FFFD, then "A".
    i += taken;
    if (taken < length) {
      out += L'\xFFFD';
    } else if (code >= 0x10000) {
      // Past U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, which gives D83D and DE00.
      code -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (code >> 10));
      out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<wchar_t>(code);
    }
  }
  return out;
}

class ConsoleWriter final : public Writer {
 public:
  explicit ConsoleWriter(HANDLE handle) : handle_(handle) {}

  // Called under the line logger's lock, which also keeps the joiner's state whole.
  void write(std::string_view bytes) override {
    std::wstring text = joiner_.feed(bytes);
    const wchar_t* next = text.data();
    size_t left = text.size();
    while (left > 0) {
      DWORD chunk = left > 16384 ? 16384 : static_cast<DWORD>(left);
      DWORD written = 0;
      // A call that writes nothing ends the loop too, as it would otherwise never finish; the rest
      // of the text is dropped.
      if (!WriteConsoleW(handle_, next, chunk, &written, nullptr) || written == 0) return;
      next += written;
      left -= written;
    }
  }

 private:
  HANDLE handle_;
  Utf8Joiner joiner_;
};

class FileWriter final : public Writer {
 public:
  explicit FileWriter(HANDLE handle) : handle_(handle) {}

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // WriteFile takes a 32-bit count, so larger text goes out in pieces of at most 1 GiB.
      DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr) || written == 0) return;
      bytes.remove_prefix(written);
    }
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::wstring Utf8Joiner::feed(std::string_view bytes) {
  pending_.append(bytes);
  // If E4 B8 arrives first, nothing is returned; when AD follows, the three bytes come out as
  // U+4E2D.
  size_t complete = completeUtf8Length(pending_);
  std::wstring text = toUtf16(std::string_view(pending_).substr(0, complete));
  pending_.erase(0, complete);
  return text;
}

bool isConsole(void* handle) {
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, which is what tells them from a console.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

std::unique_ptr<Writer> makeHandleWriter(void* handle) {
  if (isConsole(handle)) return std::make_unique<ConsoleWriter>(handle);
  return std::make_unique<FileWriter>(handle);
}

Writer& windowsStandardError() {
  static std::unique_ptr<Writer> writer = makeHandleWriter(GetStdHandle(STD_ERROR_HANDLE));
  return *writer;
}

}  // namespace tj::console
