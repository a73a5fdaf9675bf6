#include "tally/look_ahead.h"

#include "tally/rename_rule.h"
#include "tally/walk_rules.h"
#include "tally/work_conflicts.h"

namespace tj::tally {
namespace {

// Entries looked at in one look ahead, work or not: a folder of many entries outside the
// period is not read through again and again.
constexpr size_t kMostEntriesLookedAt = 8192;

// Work before the candidate that is not finished, with its own copy of the paths.
struct Unfinished {
  Touch::Kind kind;
  std::string path;
  std::string to;
  Touch touch() const { return {kind, path, to}; }
};

class LookAhead {
 public:
  LookAhead(WalkShared& shared, const LookAheadRules& rules)
      : shared_(shared),
        period_(rules.period),
        periodHoldsSlash_(period_.find('/') != std::string_view::npos),
        window_(rules.window),
        dryRun_(rules.dryRun) {}

  bool exhausted() const { return exhausted_; }

  std::optional<Task> run() {
    // From the walk's own folder outwards: each folder on its path goes on after the entry
    // the walk is in.
    for (size_t level = shared_.stack.size(); level-- > 0 && !exhausted_;) {
      const Level& at = shared_.stack[level];
      path_.assign(shared_.path, 0, at.pathLength);
      if (auto task = walkFrom(*at.folder, at.next)) return task;
    }
    return std::nullopt;
  }

 private:
  struct Frame {
    Folder* folder;
    size_t next;
    size_t pathLength;
    bool holdsPeriod;  // the folder's path holds the period: each of its files is selected
  };

  Frame frameAt(Folder* folder, size_t first) const {
    return {folder, first, path_.size(), isSelected(path_, period_)};
  }

  // A file whose path cannot hold the period, told from its name alone: a period without "/"
  // lies wholly in the folder's path or wholly in the name. Most files of a tree are outside
  // the period, and each look ahead passes them again.
  bool surelyNotSelected(const Frame& frame, std::string_view name) const {
    return !frame.holdsPeriod && !periodHoldsSlash_ && name.find(period_) == std::string::npos;
  }

  std::optional<Task> walkFrom(Folder& folder, size_t first) {
    frames_.clear();
    frames_.push_back(frameAt(&folder, first));
    while (!frames_.empty() && !exhausted_) {
      Frame& frame = frames_.back();
      if (frame.next == frame.folder->slots.size()) {
        frames_.pop_back();
        continue;
      }
      const size_t index = frame.next++;
      if (++looked_ > kMostEntriesLookedAt) {
        exhausted_ = true;
        break;
      }
      const webdav::DavEntry& entry = frame.folder->entries()[index];
      if (!isOneComponent(entry)) continue;
      if (!entry.isFolder && surelyNotSelected(frame, entry.name)) continue;
      Slot& slot = frame.folder->slots[index];
      path_.resize(frame.pathLength);
      path_ += '/';
      path_ += entry.name;
      std::optional<Task> task = entry.isFolder ? atFolder(slot) : atFile(slot);
      if (task) return task;
    }
    return std::nullopt;
  }

  std::optional<Task> atFolder(Slot& slot) {
    if (path_.size() > kMaxPathBytes) {  // ends the walk when it gets there
      unfinished_.push_back({Touch::Kind::Unlisted, path_, renamedPath(path_)});
      return std::nullopt;
    }
    Folder* child = slot.folder.get();
    if (child != nullptr && child->listed()) {
      frames_.push_back(frameAt(child, 0));
      return std::nullopt;
    }
    const WorkState state = child != nullptr ? child->listingState : WorkState::Waiting;
    if (state == WorkState::Waiting && countWork() && mayStart({Touch::Kind::Listing, path_})) {
      if (child == nullptr) slot.folder = std::make_unique<Folder>();
      slot.folder->listingState = WorkState::Running;
      return Task{.kind = Task::Kind::List, .folder = slot.folder.get(), .path = path_};
    }
    if (state != WorkState::Waiting) countWork();
    // Running, failed, or not started: what lies below it is not known.
    unfinished_.push_back({Touch::Kind::Unlisted, path_, renamedPath(path_)});
    return std::nullopt;
  }

  std::optional<Task> atFile(Slot& slot) {
    if (!isSelected(path_, period_)) return std::nullopt;
    FileWork* work = slot.file.get();
    // The name the walk knows the file by once it is handled: its name after the move.
    std::string handledPath = isMoved(path_) ? renamedPath(path_) : path_;
    if (isMoved(path_) && !dryRun_) {
      const WorkState state = work != nullptr ? work->moveState : WorkState::Waiting;
      if (state != WorkState::Done) {
        if (!countWork()) return std::nullopt;
        const Touch move{Touch::Kind::Move, path_, handledPath};
        if (state == WorkState::Waiting && mayStart(move)) {
          FileWork& started = fileWork(slot);
          started.moveState = WorkState::Running;
          return Task{.kind = Task::Kind::Move, .file = &started, .path = path_, .to = handledPath};
        }
        unfinished_.push_back({Touch::Kind::Move, path_, handledPath});
      }
    }
    // Only the first file handled under a name is read; the walk passes over the others.
    const bool first = seen_.insert(handledPath).second;
    if (!first || shared_.handled.contains(handledPath)) return std::nullopt;
    // A trial run reads the file where it lies.
    std::string readPath = dryRun_ ? path_ : std::move(handledPath);
    const WorkState state = work != nullptr ? work->readState : WorkState::Waiting;
    if (state == WorkState::Done) return std::nullopt;
    if (!countWork()) return std::nullopt;
    if (state == WorkState::Waiting && mayStart({Touch::Kind::Read, readPath})) {
      FileWork& started = fileWork(slot);
      started.readState = WorkState::Running;
      return Task{.kind = Task::Kind::Read, .file = &started, .path = std::move(readPath)};
    }
    unfinished_.push_back({Touch::Kind::Read, std::move(readPath), {}});
    return std::nullopt;
  }

  static FileWork& fileWork(Slot& slot) {
    if (!slot.file) slot.file = std::make_unique<FileWork>();
    return *slot.file;
  }

  // Counts one piece of unfinished work; false once the window is full.
  bool countWork() {
    if (++work_ > window_) exhausted_ = true;
    return !exhausted_;
  }

  bool mayStart(const Touch& candidate) const {
    for (const Unfinished& earlier : unfinished_) {
      if (mustWaitFor(candidate, earlier.touch())) return false;
    }
    return true;
  }

  WalkShared& shared_;
  std::string_view period_;
  bool periodHoldsSlash_;
  size_t window_;
  bool dryRun_;
  std::string path_;
  std::vector<Frame> frames_;
  std::vector<Unfinished> unfinished_;
  std::unordered_set<std::string> seen_;
  size_t work_ = 0;
  size_t looked_ = 0;
  bool exhausted_ = false;
};

}  // namespace

WorkState& Task::state() const {
  switch (kind) {
    case Kind::List:
      return folder->listingState;
    case Kind::Move:
      return file->moveState;
    case Kind::Read:
      break;
  }
  return file->readState;
}

std::optional<Task> startReadyWork(WalkShared& shared, const LookAheadRules& rules) {
  LookAhead lookAhead(shared, rules);
  std::optional<Task> task = lookAhead.run();
  if (!task) shared.windowFull = lookAhead.exhausted();
  return task;
}

}  // namespace tj::tally
