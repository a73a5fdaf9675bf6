#include "console/logger.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "console/visible_text.h"
#include "console/writer.h"

namespace tj::console {
namespace {

std::mutex& lineLock() {
  static std::mutex lock;
  return lock;
}

std::tm localNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  // The zone is read once: the tool's run is short, and re-reading it costs a file
  // check on every line.
  static const bool zoneRead = (tzset(), true);
  (void)zoneRead;
  localtime_r(&now, &tm);
#endif
  return tm;
}

// "YYYY/MM/DD HH:MM:SS " for the current local time (honours TZ).
std::string timePrefix() {
  std::tm tm = localNow();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void writeStamped(std::string_view message, Backslashes backslashes) {
  std::string text = timePrefix();
  text += visibleText(message, backslashes);
  text += '\n';
  std::lock_guard guard(lineLock());
  currentWriter().write(text);
}

}  // namespace

void writeLine(std::string_view message) {
  writeStamped(message, Backslashes::escaped);
}

void writeLocalLine(std::string_view message) {
  writeStamped(message, Backslashes::asTheyAre);
}

void writePlain(std::string_view text) {
  std::lock_guard guard(lineLock());
  currentWriter().write(text);
}

}  // namespace tj::console
