#include "tally/work_conflicts.h"

#include "base/text.h"
#include "tally/rename_rule.h"

namespace tj::tally {
namespace {

std::string_view parentOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Whether one path is the other or lies below it. A move takes along what lies below its
// source, and with overwrite it replaces what lies at its destination, a folder with all it
// holds.
bool overlap(std::string_view a, std::string_view b) {
  return isWithin(a, b) || isWithin(b, a);
}

// Whether `folder` may gain or lose an entry through the move `from` -> `to`, or be replaced or
// taken away: it holds the source, or it is the destination's folder or one of the folders
// above it, which the move may have to make; or the destination or the source is the folder
// itself or one above it.
bool moveChangesListingOf(std::string_view folder, std::string_view from, std::string_view to) {
  return equalsIgnoringCase(parentOf(from), folder) || isWithin(parentOf(to), folder) ||
         isWithin(folder, to) || isWithin(folder, from);
}

// The deepest folder that both paths lie within ("" when only the root holds both), letters
// matched in either case as isWithin does.
std::string_view commonFolder(std::string_view a, std::string_view b) {
  const std::string_view shorter = a.size() <= b.size() ? a : b;
  const std::string_view longer = a.size() <= b.size() ? b : a;
  if (isWithin(longer, shorter)) return shorter;
  size_t same = 0;
  while (same < shorter.size() && asciiLower(shorter[same]) == asciiLower(longer[same])) ++same;
  // The last "/" that both hold, before they part.
  const size_t slash = same == 0 ? std::string_view::npos : shorter.rfind('/', same - 1);
  return slash == std::string_view::npos ? std::string_view() : shorter.substr(0, slash);
}

// Whether the order in which two moves reach the share may show in a listing after both. A
// share may list a folder's entries in the order they arrived, and both moves may bring an
// entry into the deepest folder that holds both destinations: the file itself, or a folder
// the move makes on its way. A folder that holds either move's source folder was listed before
// that move (the walk came to the file through it), and the walk lists no folder twice.
bool orderMayShow(const Touch& a, const Touch& b) {
  const std::string_view shared = commonFolder(parentOf(a.to), parentOf(b.to));
  return !isWithin(parentOf(a.path), shared) && !isWithin(parentOf(b.path), shared);
}

// Whether the work below the unlisted folder `hidden` (renamed: `renamed`) may touch `path`: it
// reads and moves files below the folder and below its renamed form.
bool mayTouchBelow(std::string_view hidden, std::string_view renamed, std::string_view path) {
  return isWithin(path, hidden) || isWithin(path, renamed);
}

}  // namespace

bool mustWaitFor(const Touch& later, const Touch& earlier) {
  using Kind = Touch::Kind;
  switch (later.kind) {
    case Kind::Move:
      switch (earlier.kind) {
        case Kind::Listing:
        case Kind::Unlisted:
          return true;
        case Kind::Read:
          return isWithin(earlier.path, later.path) || isWithin(earlier.path, later.to);
        case Kind::Move:
          return overlap(earlier.path, later.path) || overlap(earlier.path, later.to) ||
                 overlap(earlier.to, later.path) || overlap(earlier.to, later.to) ||
                 orderMayShow(earlier, later);
      }
      break;
    case Kind::Read:
      switch (earlier.kind) {
        case Kind::Listing:
        case Kind::Read:
          return false;
        case Kind::Move:
          return isWithin(later.path, earlier.path) || isWithin(later.path, earlier.to);
        case Kind::Unlisted:
          return mayTouchBelow(earlier.path, earlier.to, later.path);
      }
      break;
    case Kind::Listing:
      switch (earlier.kind) {
        case Kind::Listing:
        case Kind::Read:
          return false;
        case Kind::Move:
          return moveChangesListingOf(later.path, earlier.path, earlier.to);
        case Kind::Unlisted:
          // Moves below it come from below the folder and go below its renamed form, making
          // the folders above that form when they are missing.
          return isWithin(later.path, earlier.path) || isWithin(later.path, earlier.to) ||
                 isWithin(earlier.to, later.path);
      }
      break;
    case Kind::Unlisted:
      break;
  }
  return true;  // an unlisted folder is not work of its own; nothing waits on its behalf
}

}  // namespace tj::tally
