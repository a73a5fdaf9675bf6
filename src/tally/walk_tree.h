// What the walk knows of the share: the folders it has listed or is listing, and the work
// started on their entries. The walk moves through it in walk order; work started ahead of
// the walk (when it runs several requests at once) is kept here until the walk gets to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "tally/walk.h"
#include "webdav/dav_client.h"

namespace tj::tally {

enum class WorkState : std::uint8_t { Waiting, Running, Done };

// One piece of work on an entry: a listing, a move or a read. Each is started once, by the
// walk or ahead of it, and finished once.
struct Work {
  WorkState state = WorkState::Waiting;
  // Started by a worker ahead of the walk and not yet taken by the walk: until then it counts
  // against the bounds of the work ahead, with the bytes it holds.
  bool ahead = false;
  size_t bytesAhead = 0;
};

struct FileWork {
  Work move;
  webdav::MoveOutcome moved;
  Work read;
  Result<Counts> counted = Counts{};
  std::int64_t bytesRead = 0;  // what the read delivered, markers counted over it
};

struct Folder;

// One entry of a listed folder, with the work started on it.
struct Slot {
  std::unique_ptr<Folder> folder;  // a folder entry whose listing has started
  std::unique_ptr<FileWork> file;  // a file entry whose move or read has started
};

struct Folder {
  Work listingWork;
  Result<webdav::Listing> listing = webdav::Listing{};
  std::vector<Slot> slots;  // one per entry, once the listing is in

  bool listed() const { return listingWork.state == WorkState::Done && listing.has_value(); }
  const std::vector<webdav::DavEntry>& entries() const { return listing->entries; }
  // What the listing holds in memory, its slots included.
  size_t listingBytes() const;
};

// A folder on the walk's path from the start folder down to where it is.
struct Level {
  Folder* folder;
  size_t next = 0;        // the entry the walk is at
  size_t pathLength = 0;  // of the folder's path, a prefix of the walk's current path
  bool inStartFolder = false;
  bool holdsPeriod = false;  // the folder's path holds the period: each of its files is selected
};

}  // namespace tj::tally
