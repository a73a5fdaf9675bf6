#include "tally/walk.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "console/logger.h"
#include "tally/look_ahead.h"
#include "tally/marker_counter.h"
#include "tally/memory_release.h"
#include "tally/rename_rule.h"
#include "tally/walk_rules.h"

namespace tj::tally {
namespace {

// How many pieces of unfinished work the look ahead considers per request in flight, and how
// many may be ahead of the walk: enough to find work that may start past the moves and reads
// that wait for each other, few enough that a walk that never gets there (a folder that lists
// itself without end) sends few requests for nothing.
constexpr size_t kWindowPerRequest = 8;

// A listing that held this much is given back to the system once the walk leaves its folder,
// when workers may have received it (memory_release.h).
constexpr size_t kListingBytesReleased = 1 << 20;

// How the line for a move answered with a multistatus report begins. It reads like a note
// left for later, but it is fixed output that operators' scripts may match word for word:
// it stays as it is.
constexpr const char* kMultistatusMoveHead = "TODO handle MOVE - ";

// Shows what came of a move: the share's report for a multistatus answer, else its failure.
void reportMove(const std::string& path, const webdav::MoveOutcome& outcome) {
  if (outcome.multistatus) {
    // One line: the logger shows the report's own line ends escaped and ends the line.
    console::writeLine(kMultistatusMoveHead + path + " multistatus result " + *outcome.multistatus);
  } else if (!outcome.status) {
    console::line(errorText(outcome.status.error()));
  }
}

// One walk: the walk's own thread goes through the tree in walk order and prints; the workers
// (one fewer than the requests allowed in flight) start the work ahead of it that may start.
// Work the walk reaches before a worker started it, the walk does itself, so with one request
// in flight it does everything itself, one request at a time.
class Walk {
 public:
  Walk(webdav::DavClient& client, std::string period, WalkOptions options)
      : client_(client),
        period_(std::move(period)),
        dryRun_(options.dryRun),
        files_(options.files),
        movesLeftOut_(options.movesLeftOut),
        workers_(static_cast<size_t>(std::max(options.parallel, 1)) - 1),
        window_(kWindowPerRequest * static_cast<size_t>(std::max(options.parallel, 1))) {}

  ~Walk() {
    bool working = false;
    {
      std::lock_guard guard(shared_.lock);
      shared_.stopping = true;
      working = shared_.running > 0;
    }
    shared_.mayStart.notify_all();
    // Work still running ahead of a walk that ended (its listing failed) is of no use: its
    // requests are broken off rather than waited for.
    if (working) client_.cancelRequests();
    for (std::thread& worker : threads_) worker.join();
  }

  Result<Counts> walk(const std::string& startFolder) {
    std::unique_lock lock(shared_.lock);
    awaitListing(lock, root_, startFolder);
    letGo(lock);
    if (!root_.listing) return fail(root_.listing.error());
    reportLosses(root_);
    lock.lock();
    shared_.stack.push_back({.folder = &root_,
                             .pathLength = startFolder.size(),
                             .inStartFolder = true,
                             .holdsPeriod = isSelected(startFolder, period_)});
    shared_.path = startFolder;
    letGo(lock);
    // Each worker sends through a client of its own. All of them are made before the first
    // worker starts: making one changes state the running workers read.
    std::vector<std::unique_ptr<webdav::DavClient>> clients;
    for (size_t i = 0; i < workers_; ++i) clients.push_back(client_.sibling());
    if (workers_ > 0) shareHeapsBetweenThreads();
    for (std::unique_ptr<webdav::DavClient>& own : clients) {
      threads_.emplace_back([this, own = std::move(own)] { work(*own); });
    }

    std::string path;  // kept from entry to entry: most entries only get looked at
    for (;;) {
      lock.lock();
      if (shared_.stack.empty()) break;
      Level& level = shared_.stack.back();
      Folder& folder = *level.folder;
      if (level.next == folder.slots.size()) {
        const size_t freed = leaveFolder();
        letGo(lock);
        if (freed >= kListingBytesReleased) releaseFreedMemory();
        continue;
      }
      const webdav::DavEntry& entry = folder.entries()[level.next];
      entryPath(path, shared_.path, entry.name);
      Slot& slot = folder.slots[level.next];
      if (entry.isFolder) {
        const bool holdsPeriod = entryHoldsPeriod(level.holdsPeriod, path, entry.name, period_);
        if (Status entered = enterFolder(lock, level, slot, path, holdsPeriod); !entered) {
          return fail(entered.error());
        }
        letGo(lock);
        continue;
      }
      const bool inStartFolder = level.inStartFolder;
      letGo(lock);
      countFile(lock, slot, path, inStartFolder);
    }
    return counts_;
  }

 private:
  // The walk takes a piece of work: done ahead of it, being done (it waits), or not started
  // (it does it itself: everything before it is finished, so it may start).
  template <class Run>
  void await(std::unique_lock<std::mutex>& lock, Work& work, Run run) {
    while (work.state == WorkState::Running) {
      if (shared_.wakeWorker) {
        letGo(lock);
        lock.lock();
        continue;
      }
      shared_.awaited = &work;
      shared_.workDone.wait(lock);
    }
    shared_.awaited = nullptr;
    if (work.ahead) {
      takeFromAhead(work);
      return;
    }
    if (work.state == WorkState::Done) return;
    work.state = WorkState::Running;
    letGo(lock);
    run();
    lock.lock();
    work.state = WorkState::Done;
    // Work after it may start now.
    shared_.wakeWorker = true;
  }

  // Called with the lock held: work done ahead of the walk is the walk's now, and makes room
  // for more ahead.
  void takeFromAhead(Work& work) {
    work.ahead = false;
    --shared_.piecesAhead;
    shared_.bytesAhead -= work.bytesAhead;
    work.bytesAhead = 0;
    walkMovedOn();
  }

  // The walk's thread lets go of the lock, and then wakes an idle worker if it has given one
  // reason to look for work.
  void letGo(std::unique_lock<std::mutex>& lock) {
    const bool wake = shared_.wakeWorker && shared_.idleWorkers > 0;
    shared_.wakeWorker = false;
    lock.unlock();
    if (wake) shared_.mayStart.notify_one();
  }

  // Called with the lock held when the walk moved on: the look ahead has room for more work,
  // which matters only when room was what it lacked. Room in the work ahead counts once it is
  // half empty.
  void walkMovedOn() {
    if (!shared_.heldBack || shared_.idleWorkers == 0) return;
    if (shared_.heldBackByWorkAhead && !workAheadHasRoomAgain(shared_, window_)) return;
    shared_.heldBack = false;
    shared_.heldBackByWorkAhead = false;
    shared_.wakeWorker = true;
  }

  void awaitListing(std::unique_lock<std::mutex>& lock, Folder& folder, const std::string& path) {
    await(lock, folder.listingWork, [&] { list(client_, folder, path, period_); });
  }

  static void list(webdav::DavClient& client, Folder& folder, const std::string& path,
                   std::string_view period) {
    Result<webdav::Listing> listing = client.listFolder(path);
    if (!listing) {
      folder.listing = fail(listing.error());
      return;
    }
    // Only the entries the walk acts on are kept, in the listing's order.
    const bool holdsPeriod = isSelected(path, period);
    std::erase_if(listing->entries, [&](const webdav::DavEntry& entry) {
      return !isWalked(entry, path, holdsPeriod, period);
    });
    // The walk's own listing is copied, not moved. The listing made its entries while the
    // request's buffers, each as long as the path, were still in use, so the heap placed them
    // after those buffers; kept while the walk is below the folder, they would leave a gap per
    // level that the next, longer path does not fit into, and memory would grow with the depth
    // times the path. Work ahead of the walk has short paths (look_ahead.cpp), and a copy
    // would double what a large listing costs while it comes in.
    if (folder.listingWork.ahead) {
      listing->entries.shrink_to_fit();
      folder.listing = std::move(listing);
    } else {
      folder.listing = webdav::Listing{.entries = std::vector<webdav::DavEntry>(
                                           listing->entries.begin(), listing->entries.end()),
                                       .losses = std::move(listing->losses)};
    }
    folder.slots.resize(folder.listing->entries.size());
  }

  // What the listing lost is said before its entries are used.
  static void reportLosses(Folder& folder) {
    for (const Error& loss : folder.listing->losses) console::line(errorText(loss));
    folder.listing->losses.clear();
  }

  static void moveFile(webdav::DavClient& client, FileWork& work, const std::string& from,
                       const std::string& to) {
    work.moved = client.moveFile(from, to, true);
  }

  static void readFile(webdav::DavClient& client, FileWork& work, const std::string& path) {
    MarkerCounter counter;
    std::int64_t bytes = 0;
    Status read = client.readFile(path, [&](std::span<const char> piece) {
      counter.feed(piece);
      bytes += static_cast<std::int64_t>(piece.size());
    });
    if (read) {
      work.counted = Counts{counter.success(), counter.filtered()};
      work.bytesRead = bytes;
    } else {
      work.counted = fail(read.error());
    }
  }

  // A subfolder is walked completely when it is met in its parent's listing. Called and
  // returns with the lock held.
  Status enterFolder(std::unique_lock<std::mutex>& lock, Level& level, Slot& slot,
                     const std::string& path, bool holdsPeriod) {
    // Only folders named by a listing can grow without end; the start folder is a setting.
    if (Status fits = checkPathLength(path); !fits) return fits;
    if (!slot.folder) slot.folder = std::make_unique<Folder>();
    Folder& child = *slot.folder;
    awaitListing(lock, child, path);
    if (!child.listing) return fail(child.listing.error());
    letGo(lock);
    reportLosses(child);
    lock.lock();
    // `level` stays valid: only this thread changes the stack.
    ++level.next;
    shared_.stack.push_back(
        {.folder = &child, .pathLength = path.size(), .holdsPeriod = holdsPeriod});
    shared_.path = path;
    walkMovedOn();
    return {};
  }

  // Called with the lock held: the folder at the top is walked; its parent's slot lets go of it.
  // Returns the bytes its listing held when workers may have received it, else 0.
  size_t leaveFolder() {
    shared_.stack.pop_back();
    size_t freed = 0;
    if (!shared_.stack.empty()) {
      Level& parent = shared_.stack.back();
      std::unique_ptr<Folder>& walked = parent.folder->slots[parent.next - 1].folder;
      if (workers_ > 0) freed = walked->listingBytes();
      walked.reset();
      shared_.path.resize(parent.pathLength);
    }
    walkMovedOn();
    return freed;
  }

  // Called with the lock held: the walk is done with the entry it is at.
  void moveOn(Level& level) {
    level.folder->slots[level.next].file.reset();
    ++level.next;
    walkMovedOn();
  }

  // A file of a listed folder, called and returning without the lock. A file directly in the
  // start folder is printed after renaming and only the first time; a file below it before
  // renaming, also when it turns out to be handled already.
  void countFile(std::unique_lock<std::mutex>& lock, Slot& slot, const std::string& path,
                 bool inStartFolder) {
    if (!inStartFolder) console::line(path);
    // The path the file goes by after the walk: its name once it is moved.
    std::string handledPath = path;
    FileRecord record{.listedPath = path};
    lock.lock();
    if (!slot.file) slot.file = std::make_unique<FileWork>();
    FileWork& work = *slot.file;
    if (isMoved(path)) {
      handledPath = renamedPath(path);
      record.move.outcome = Step::Outcome::LeftOut;
      if (dryRun_ && movesLeftOut_ != nullptr) ++*movesLeftOut_;
      if (!dryRun_) {
        await(lock, work.move, [&] { moveFile(client_, work, path, handledPath); });
        letGo(lock);
        reportMove(path, work.moved);
        record.move = work.moved.status ? Step{.outcome = Step::Outcome::Done}
                                        : Step::failed(work.moved.status.error());
        lock.lock();
      }
    }
    // A trial run reads the file where it lies.
    const std::string& pathToRead = dryRun_ ? path : handledPath;
    record.readPath = pathToRead;
    if (shared_.handled.contains(handledPath)) {
      moveOn(shared_.stack.back());
      letGo(lock);
      // Directly in the start folder such a file has no line.
      record.read.outcome = Step::Outcome::AlreadyHandled;
      if (!inStartFolder) recordFile(record);
      return;
    }
    letGo(lock);
    if (inStartFolder) console::line(handledPath);
    lock.lock();
    await(lock, work.read, [&] { readFile(client_, work, pathToRead); });
    shared_.handled.insert(handledPath);
    Result<Counts> read = std::move(work.counted);
    const std::int64_t bytesRead = work.bytesRead;
    moveOn(shared_.stack.back());
    letGo(lock);
    if (!read) {
      console::line(errorText(read.error()));
      record.read = Step::failed(read.error());
      recordFile(record);
      return;
    }
    counts_.success += read->success;
    counts_.filtered += read->filtered;
    record.read.outcome = Step::Outcome::Done;
    record.success = read->success;
    record.filtered = read->filtered;
    record.bytes = bytesRead;
    recordFile(record);
  }

  void recordFile(const FileRecord& record) {
    if (files_ != nullptr) files_->record(record);
  }

  // A worker: runs the work the look ahead finds until the walk ends, through its own client.
  void work(webdav::DavClient& client) {
    LookAheadScratch scratch;
    std::unique_lock lock(shared_.lock);
    while (!shared_.stopping) {
      std::optional<Task> task = startReadyWork(shared_, {period_, window_, dryRun_}, scratch);
      if (!task) {
        ++shared_.idleWorkers;
        shared_.mayStart.wait(lock);
        --shared_.idleWorkers;
        continue;
      }
      ++shared_.running;
      // More work may start at once: the next idle worker looks. This one looks again when its
      // work is done.
      const bool wakeNext = shared_.idleWorkers > 0;
      lock.unlock();
      if (wakeNext) shared_.mayStart.notify_one();
      size_t resultBytes = 0;
      switch (task->kind) {
        case Task::Kind::List:
          list(client, *task->folder, task->path, period_);
          resultBytes = task->folder->listingBytes();
          break;
        case Task::Kind::Move:
          moveFile(client, *task->file, task->path, task->to);
          if (task->file->moved.multistatus) resultBytes = task->file->moved.multistatus->size();
          break;
        case Task::Kind::Read:
          readFile(client, *task->file, task->path);
          break;
      }
      lock.lock();
      Work& done = task->work();
      done.state = WorkState::Done;
      // What its result holds stays ahead of the walk until the walk takes it.
      done.bytesAhead += resultBytes;
      shared_.bytesAhead += resultBytes;
      if (task->kind == Task::Kind::List) shared_.receivingListing = false;
      --shared_.running;
      if (shared_.awaited == &done) {
        // Woken once the lock is free, so that the walk need not wait for it.
        lock.unlock();
        shared_.workDone.notify_one();
        lock.lock();
      }
    }
  }

  webdav::DavClient& client_;
  const std::string period_;
  const bool dryRun_;
  FileRecordSink* const files_;
  std::int64_t* const movesLeftOut_;
  const size_t workers_;
  const size_t window_;
  WalkShared shared_;
  Folder root_;
  Counts counts_;
  std::vector<std::thread> threads_;
};

}  // namespace

Result<Counts> walkStartFolder(webdav::DavClient& client, const std::string& startFolder,
                               const std::string& period, WalkOptions options) {
  Walk walk(client, period, options);
  return walk.walk(startFolder);
}

Status tallyPeriod(const TallyRun& run, FileRecordSink* files, webdav::RequestCounts* sent) {
  webdav::DavClient client(run.shareUrl, run.user, run.password, run.connection);
  // Lets the share choose the credential scheme. Its result does not matter: a failure that
  // lasts fails the listing of the start folder next, which says why.
  (void)client.probeCredentials();

  std::int64_t movesLeftOut = 0;
  auto counts = walkStartFolder(client, run.startFolder, run.period,
                                {.parallel = run.parallel,
                                 .dryRun = run.dryRun,
                                 .files = files,
                                 .movesLeftOut = &movesLeftOut});
  const webdav::RequestCounts requests = client.requestCounts();
  if (sent != nullptr) *sent = requests;
  if (!counts) return fail(counts.error());
  if (run.dryRun) {
    // "A trial run: the real run sends <n> requests (<sent> sent this time, and the <moves>
    // moves left out)": what a limit on requests has to allow for.
    const auto sentNow = static_cast<std::int64_t>(requests.requests);
    console::line("试运行：正式运行将发送 " + std::to_string(sentNow + movesLeftOut) +
                  " 个请求（本次发送 " + std::to_string(sentNow) + " 个，加上未做的 " +
                  std::to_string(movesLeftOut) + " 个移动）");
  }
  console::line(run.startFolder, "上传成功数量为：", counts->success, "失败数量为：",
                counts->filtered);
  return {};
}

}  // namespace tj::tally
