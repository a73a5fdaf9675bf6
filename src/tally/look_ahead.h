// The look ahead: the first piece of work after the walk's position that may start now. It
// follows the walk's own order through the folders listed so far, and starts a piece of work
// only when nothing before it that is not finished may change what it sees, or be changed by
// it (see work_conflicts.h), and while the work already ahead of the walk is within its bounds.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tally/walk_tree.h"

namespace tj::tally {

// What the walk and the workers that run its work ahead share, under `lock`.
struct WalkShared {
  std::mutex lock;
  // The walk waits here for the piece of work that a worker is running, `awaited`; only the
  // worker that finishes it wakes the walk.
  std::condition_variable workDone;
  const Work* awaited = nullptr;
  // Idle workers wait here for work that may start: when the walk did work itself, or moved on
  // while the look ahead was held back by one of its bounds. A worker that finds work wakes the
  // next. The walk wakes one when it lets go of the lock (`wakeWorker`), so that the worker need
  // not wait for the lock at once.
  std::condition_variable mayStart;
  size_t idleWorkers = 0;
  bool wakeWorker = false;
  // The last look ahead that found nothing was held back by a bound that the walk's moving on
  // relieves: the work already ahead of the walk (`byWorkAhead`), which the walk relieves as it
  // takes that work; or the window's end and the bounds of one look ahead, which it relieves as
  // it moves on.
  bool heldBack = false;
  bool heldBackByWorkAhead = false;
  std::vector<Level> stack;
  std::string path;                         // the path of the folder at the top of the stack
  std::unordered_set<std::string> handled;  // paths read, in their form after renaming
  size_t running = 0;                       // pieces of work the workers run
  // The work started ahead of the walk that the walk has not taken yet: requests it would
  // send later, and the bytes their results hold until it gets there (Work::bytesAhead).
  size_t piecesAhead = 0;
  size_t bytesAhead = 0;
  // A listing's size is known only once it is in: one listing at a time is received ahead.
  bool receivingListing = false;
  bool stopping = false;
};

struct Task {
  enum class Kind { List, Move, Read };
  Kind kind;
  Folder* folder = nullptr;  // List
  FileWork* file = nullptr;  // Move, Read
  std::string path;
  std::string to{};  // Move

  // Where the walk keeps this piece of work's state.
  Work& work() const;
};

struct LookAheadRules {
  std::string_view period;
  size_t window;  // pieces of unfinished work looked at, and pieces of work ahead, at most
  bool dryRun;    // no moves; a file is read where it lies
};

// The room a look ahead works in (the paths it builds and the work it passes), kept by a worker
// from one look ahead to the next: one runs after every piece of work, and buffers made afresh
// each time cost more than the rest of it.
class LookAheadScratch {
 public:
  LookAheadScratch();
  ~LookAheadScratch();
  LookAheadScratch(const LookAheadScratch&) = delete;
  LookAheadScratch& operator=(const LookAheadScratch&) = delete;

  struct Buffers;
  Buffers& buffers() { return *buffers_; }

 private:
  std::unique_ptr<Buffers> buffers_;
};

// Whether the work ahead of the walk has gone down to half its bounds: workers held back by it
// are woken only then, to start several pieces in a row rather than one each time the walk
// takes one.
bool workAheadHasRoomAgain(const WalkShared& shared, size_t window);

// Marks the first piece of work that may start as running ahead of the walk and returns it;
// nothing when none may start among the first `window` pieces not finished (then
// `shared.heldBack` says whether a bound held the look ahead back). Called with `shared.lock`
// held.
std::optional<Task> startReadyWork(WalkShared& shared, const LookAheadRules& rules,
                                   LookAheadScratch& scratch);

}  // namespace tj::tally
