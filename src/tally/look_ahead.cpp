#include "tally/look_ahead.h"

#include "tally/rename_rule.h"
#include "tally/walk_rules.h"
#include "tally/work_conflicts.h"

namespace tj::tally {
namespace {

// Entries and levels looked at in one look ahead: a folder of many entries, or a path of many
// levels, is not gone through again and again.
constexpr size_t kMostEntriesLookedAt = 8192;

// Bytes of paths one look ahead builds, copies and compares: long paths would otherwise make
// each look ahead cost megabytes.
constexpr size_t kMostPathBytesLookedAt = 2 << 20;

// Work on a longer path is left to the walk: a request costs the worker that sends it memory
// in proportion to its path, which each worker would then keep.
constexpr size_t kLongestPathAhead = 4 << 10;

// What the results of the work ahead of the walk may hold, and the paths of that work: a few
// listings of many entries, or many pieces of work on very long paths.
constexpr size_t kMostBytesAhead = 4 << 20;

}  // namespace

struct LookAheadScratch::Buffers {
  // Work before the candidate that is not finished, with its own copy of the paths.
  struct Unfinished {
    Touch::Kind kind;
    std::string path;
    std::string to;
    Touch touch() const { return {kind, path, to}; }
  };
  struct Frame {
    Folder* folder;
    size_t next;
    size_t pathLength;
    bool holdsPeriod;  // the folder's path holds the period: each of its files is selected
  };

  std::string path;
  std::vector<Frame> frames;
  // The first `unfinishedCount` are this look ahead's; the rest keep their room for the next.
  std::vector<Unfinished> unfinished;
  size_t unfinishedCount = 0;
  std::unordered_set<std::string> seen;
  std::string handledPath;
  std::string readPath;
  std::string renamed;

  void reset() {
    frames.clear();
    unfinishedCount = 0;
    seen.clear();
  }
  void addUnfinished(Touch::Kind kind, std::string_view from, std::string_view to) {
    if (unfinishedCount == unfinished.size()) unfinished.emplace_back();
    Unfinished& slot = unfinished[unfinishedCount++];
    slot.kind = kind;
    slot.path.assign(from);
    slot.to.assign(to);
  }
};

LookAheadScratch::LookAheadScratch() : buffers_(std::make_unique<Buffers>()) {}
LookAheadScratch::~LookAheadScratch() = default;

namespace {

using Frame = LookAheadScratch::Buffers::Frame;

class LookAhead {
 public:
  LookAhead(WalkShared& shared, const LookAheadRules& rules, LookAheadScratch::Buffers& room)
      : shared_(shared),
        period_(rules.period),
        window_(rules.window),
        dryRun_(rules.dryRun),
        path_(room.path),
        frames_(room.frames),
        room_(room) {}

  bool heldBack() const { return exhausted_ || listingHeldBack_; }
  bool heldBackByWorkAhead() const { return workAheadFull_; }

  std::optional<Task> run() {
    if (shared_.piecesAhead >= window_ || shared_.bytesAhead >= kMostBytesAhead) {
      exhausted_ = true;
      workAheadFull_ = true;
      return std::nullopt;
    }
    // A listing is what gives the workers more work, and only one at a time is received
    // ahead: while none is, one that may start goes before the moves and reads before it.
    preferListing_ = !shared_.receivingListing;
    // From the walk's own folder outwards: each folder on its path goes on after the entry
    // the walk is in. The path of each is a prefix of the walk's.
    path_ = shared_.path;
    for (size_t level = shared_.stack.size(); level-- > 0 && look();) {
      const Level& at = shared_.stack[level];
      path_.resize(at.pathLength);
      if (at.next == at.folder->slots.size()) continue;
      if (auto task = walkFrom({at.folder, at.next, at.pathLength, at.holdsPeriod})) {
        return startAhead(std::move(*task));
      }
    }
    if (firstFileWork_) return startAhead(std::move(*firstFileWork_));
    return std::nullopt;
  }

 private:
  // Counts one entry or level looked at; false once there were too many.
  bool look() {
    if (++looked_ > kMostEntriesLookedAt) exhausted_ = true;
    return !exhausted_;
  }

  std::optional<Task> walkFrom(const Frame& start) {
    frames_.clear();
    frames_.push_back(start);
    while (!frames_.empty() && !exhausted_) {
      Frame& frame = frames_.back();
      if (frame.next == frame.folder->slots.size()) {
        frames_.pop_back();
        continue;
      }
      const size_t index = frame.next++;
      if (!look()) break;
      // A listing holds only the entries the walk acts on (isWalked).
      const webdav::DavEntry& entry = frame.folder->entries()[index];
      Slot& slot = frame.folder->slots[index];
      path_.resize(frame.pathLength);
      path_ += '/';
      path_ += entry.name;
      // Each entry looked at costs a few copies or comparisons of its path.
      pathBytes_ += path_.size();
      if (pathBytes_ > kMostPathBytesLookedAt || path_.size() > kLongestPathAhead) {
        exhausted_ = true;
        break;
      }
      const bool holds = entryHoldsPeriod(frame.holdsPeriod, path_, entry.name, period_);
      std::optional<Task> task = entry.isFolder ? atFolder(slot, holds) : atFile(slot, holds);
      if (!task) continue;
      if (task->kind == Task::Kind::List || !preferListing_) return task;
      // Started unless a listing turns up: what comes after it waits for it as for any
      // unfinished work.
      room_.addUnfinished(task->kind == Task::Kind::Move ? Touch::Kind::Move : Touch::Kind::Read,
                          task->path, task->to);
      if (!firstFileWork_) firstFileWork_ = std::move(task);
    }
    return std::nullopt;
  }

  std::optional<Task> atFolder(Slot& slot, bool holdsPeriod) {
    Folder* child = slot.folder.get();
    if (child != nullptr && child->listed()) {
      frames_.push_back({child, 0, path_.size(), holdsPeriod});
      return std::nullopt;
    }
    const WorkState state = child != nullptr ? child->listingWork.state : WorkState::Waiting;
    if (state == WorkState::Waiting && countWork() && mayReceiveListing() &&
        mayStart({Touch::Kind::Listing, path_})) {
      if (child == nullptr) slot.folder = std::make_unique<Folder>();
      return Task{.kind = Task::Kind::List, .folder = slot.folder.get(), .path = path_};
    }
    if (state != WorkState::Waiting) countWork();
    // Running, failed, or not started: what lies below it is not known.
    writeRenamedPath(room_.renamed, path_);
    room_.addUnfinished(Touch::Kind::Unlisted, path_, room_.renamed);
    return std::nullopt;
  }

  std::optional<Task> atFile(Slot& slot, bool selected) {
    if (!selected) return std::nullopt;
    FileWork* work = slot.file.get();
    // The name the walk knows the file by once it is handled: its name after the move.
    const bool moved = isMoved(path_);
    std::string& handledPath = room_.handledPath;
    if (moved) {
      writeRenamedPath(handledPath, path_);
    } else {
      handledPath.assign(path_);
    }
    if (moved && !dryRun_) {
      const WorkState state = work != nullptr ? work->move.state : WorkState::Waiting;
      if (state != WorkState::Done) {
        if (!countWork()) return std::nullopt;
        const Touch move{Touch::Kind::Move, path_, handledPath};
        if (state == WorkState::Waiting && mayStart(move)) {
          return Task{
              .kind = Task::Kind::Move, .file = &fileWork(slot), .path = path_, .to = handledPath};
        }
        room_.addUnfinished(Touch::Kind::Move, path_, handledPath);
      }
    }
    // Only the first file handled under a name is read; the walk passes over the others.
    const bool first = room_.seen.insert(handledPath).second;
    if (!first || shared_.handled.contains(handledPath)) return std::nullopt;
    // A trial run reads the file where it lies.
    const std::string& readPath = dryRun_ ? path_ : handledPath;
    const WorkState state = work != nullptr ? work->read.state : WorkState::Waiting;
    if (state == WorkState::Done) return std::nullopt;
    if (!countWork()) return std::nullopt;
    // A trial run also waits for what may handle the file's name after renaming first: the walk
    // passes over the file then, and would leave a read started ahead unfinished.
    if (state == WorkState::Waiting && mayStart({Touch::Kind::Read, readPath}) &&
        (readPath == handledPath || mayStart({Touch::Kind::Read, handledPath}))) {
      return Task{.kind = Task::Kind::Read, .file = &fileWork(slot), .path = readPath};
    }
    room_.addUnfinished(Touch::Kind::Read, readPath, {});
    return std::nullopt;
  }

  static FileWork& fileWork(Slot& slot) {
    if (!slot.file) slot.file = std::make_unique<FileWork>();
    return *slot.file;
  }

  // The piece is the workers' now, and ahead of the walk until the walk takes it. What it
  // holds meanwhile starts as its paths (a failure's text holds them too).
  Task startAhead(Task task) {
    Work& work = task.work();
    work.state = WorkState::Running;
    work.ahead = true;
    work.bytesAhead = task.path.size() + task.to.size();
    ++shared_.piecesAhead;
    shared_.bytesAhead += work.bytesAhead;
    if (task.kind == Task::Kind::List) shared_.receivingListing = true;
    return task;
  }

  // Counts one piece of unfinished work; false once the window is full.
  bool countWork() {
    if (++work_ > window_) exhausted_ = true;
    return !exhausted_;
  }

  bool mayReceiveListing() {
    if (shared_.receivingListing) listingHeldBack_ = true;
    return !shared_.receivingListing;
  }

  bool mayStart(const Touch& candidate) const {
    for (size_t i = 0; i < room_.unfinishedCount; ++i) {
      if (mustWaitFor(candidate, room_.unfinished[i].touch())) return false;
    }
    return true;
  }

  WalkShared& shared_;
  std::string_view period_;
  size_t window_;
  bool dryRun_;
  std::string& path_;
  std::vector<Frame>& frames_;
  LookAheadScratch::Buffers& room_;
  size_t work_ = 0;
  size_t looked_ = 0;
  size_t pathBytes_ = 0;
  bool exhausted_ = false;
  bool workAheadFull_ = false;
  bool listingHeldBack_ = false;
  bool preferListing_ = false;
  std::optional<Task> firstFileWork_;  // the first move or read that may start, when a listing
                                       // is looked for past it
};

}  // namespace

Work& Task::work() const {
  switch (kind) {
    case Kind::List:
      return folder->listingWork;
    case Kind::Move:
      return file->move;
    case Kind::Read:
      break;
  }
  return file->read;
}

std::optional<Task> startReadyWork(WalkShared& shared, const LookAheadRules& rules,
                                   LookAheadScratch& scratch) {
  LookAheadScratch::Buffers& room = scratch.buffers();
  room.reset();
  LookAhead lookAhead(shared, rules, room);
  std::optional<Task> task = lookAhead.run();
  if (!task) {
    shared.heldBack = lookAhead.heldBack();
    shared.heldBackByWorkAhead = lookAhead.heldBackByWorkAhead();
  }
  return task;
}

bool workAheadHasRoomAgain(const WalkShared& shared, size_t window) {
  return shared.piecesAhead <= window / 2 && shared.bytesAhead <= kMostBytesAhead / 2;
}

}  // namespace tj::tally
