#include "tally/work_conflicts.h"

#include "tally/rename_rule.h"

namespace tj::tally {
namespace {

std::string_view parentOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Whether `folder` may gain or lose an entry through the move `from` -> `to`: it holds the
// source, or it is the destination's folder or one of the folders above it, which the move
// may have to make.
bool moveChangesListingOf(std::string_view folder, std::string_view from, std::string_view to) {
  return parentOf(from) == folder || isWithin(parentOf(to), folder);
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
          return earlier.path == later.path || earlier.path == later.to;
        case Kind::Move:
          return earlier.path == later.path || earlier.path == later.to ||
                 earlier.to == later.path || earlier.to == later.to;
      }
      break;
    case Kind::Read:
      switch (earlier.kind) {
        case Kind::Listing:
        case Kind::Read:
          return false;
        case Kind::Move:
          return earlier.path == later.path || earlier.to == later.path;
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
