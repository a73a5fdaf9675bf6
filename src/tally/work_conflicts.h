// Which pieces of walk work may run ahead of the walk. The walk is defined one request at a
// time, in walk order; work run ahead must leave every result as that walk would see it. A
// piece of work waits for an earlier one that is not finished when the earlier one may change
// what the later one sees, or when the later one may change what the earlier one sees.
#pragma once

#include <string_view>

namespace tj::tally {

// What one piece of work touches on the share. Paths are walk paths: "/" between components,
// none at either end.
struct Touch {
  enum class Kind {
    Listing,   // lists the folder `path`
    Read,      // reads the file `path`
    Move,      // moves the file `path` to `to`, making the folders above `to` that are missing
    Unlisted,  // the folder `path` is not listed yet (or its listing failed): the work below it
               // is unknown, and so is everything it may move or read; `to` is the folder's
               // renamed path (renamedPath), worked out once by whoever holds the touch
  };
  Kind kind;
  std::string_view path;
  std::string_view to{};
};

// True when `later` (after `earlier` in walk order) must not start before `earlier` has
// finished. Reads and listings change nothing, so they never wait for each other. A move
// waits for every listing before it: a failed listing ends the walk, and no move after it may
// have been sent. Two moves whose order a later listing may show reach the share in walk
// order.
bool mustWaitFor(const Touch& later, const Touch& earlier);

}  // namespace tj::tally
