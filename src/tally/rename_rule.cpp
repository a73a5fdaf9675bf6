/*
 * Rewrites ".log" to ".txt" throughout a path and tests whether one path lies within another, by
 * whole components.
 */
#include "tally/rename_rule.h"

#include "base/text.h"

namespace tj::tally {
namespace {

constexpr std::string_view kLog = ".log";
constexpr std::string_view kTxt = ".txt";

}  // namespace

bool isMoved(std::string_view path) {
  return path.find(kLog) != std::string_view::npos;
}

std::string renamedPath(std::string_view path) {
  std::string out;
  writeRenamedPath(out, path);
  return out;
}

void writeRenamedPath(std::string& out, std::string_view path) {
  // `path` must not view `out`, whose text is lost here before `path` is read.
  out.clear();
  size_t pos = 0;
  for (size_t at = path.find(kLog); at != std::string_view::npos; at = path.find(kLog, pos)) {
    out.append(path.substr(pos, at - pos));
    out.append(kTxt);
    pos = at + kLog.size();
  }
  out.append(path.substr(pos));
}

bool isWithin(std::string_view path, std::string_view folder) {
  if (!equalsIgnoringCase(path.substr(0, folder.size()), folder)) return false;
  // The prefix must end at a component: "a/bc" matches "a/b" so far, but its next byte is 'c', not
  // '/'.
  return path.size() == folder.size() || folder.empty() || path[folder.size()] == '/';
}

}  // namespace tj::tally
