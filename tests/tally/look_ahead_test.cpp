// The look ahead on a walk state built by hand: which piece of work it starts ahead of the walk.
#include "tally/look_ahead.h"

#include <gtest/gtest.h>

#include <memory>

namespace tj::tally {
namespace {

std::unique_ptr<Folder> listedFolder(std::vector<webdav::DavEntry> entries) {
  auto folder = std::make_unique<Folder>();
  folder->listingWork.state = WorkState::Done;
  folder->slots.resize(entries.size());
  folder->listing = webdav::Listing{.entries = std::move(entries), .losses = {}};
  return folder;
}

// A trial run reads a ".log" file where it lies but passes over it when its name after renaming
// was handled already. A folder not listed yet may hold the file handled first under that name,
// so the read waits for that listing, as in a real run.
TEST(LookAhead, ATrialRunReadsNoFileAFolderNotListedYetMayHandleFirst) {
  // "p" holds "x.txt/" (being listed by the walk) and then "x.log/", listed ahead, whose file
  // is handled as "p/x.txt/2024_04_f.txt".
  Folder root = std::move(
      *listedFolder({{.name = "x.txt", .isFolder = true}, {.name = "x.log", .isFolder = true}}));
  root.slots[0].folder = std::make_unique<Folder>();
  root.slots[0].folder->listingWork.state = WorkState::Running;
  root.slots[1].folder = listedFolder({{.name = "2024_04_f.log"}});

  WalkShared shared;
  shared.stack.push_back({.folder = &root, .pathLength = 1, .inStartFolder = true});
  shared.path.append("p");
  LookAheadScratch scratch;
  const std::optional<Task> task =
      startReadyWork(shared, {.period = "2024_04", .window = 64, .dryRun = true}, scratch);
  EXPECT_FALSE(task) << "started " << task->path;
}

}  // namespace
}  // namespace tj::tally
