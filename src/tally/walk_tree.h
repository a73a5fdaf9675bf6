// What the walk knows of the share: the folders it has listed or is listing, and the work
// started on their entries. The walk moves through it in walk order; work started ahead of
// the walk (when it runs several requests at once) is kept here until the walk gets to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "webdav/dav_client.h"

namespace tj::tally {

struct Counts {
  std::int64_t success = 0;   // "文件上传成功！" occurrences
  std::int64_t filtered = 0;  // "已经上传过，过滤" occurrences
};

// Each piece of work is started once, by the walk or ahead of it, and finished once.
enum class WorkState : std::uint8_t { Waiting, Running, Done };

struct FileWork {
  WorkState moveState = WorkState::Waiting;
  webdav::MoveOutcome moved;
  WorkState readState = WorkState::Waiting;
  Result<Counts> read = Counts{};
  std::int64_t bytesRead = 0;  // what the read delivered, markers counted over it
};

struct Folder;

// One entry of a listed folder, with the work started on it.
struct Slot {
  std::unique_ptr<Folder> folder;  // a folder entry whose listing has started
  std::unique_ptr<FileWork> file;  // a file entry whose move or read has started
};

struct Folder {
  WorkState listingState = WorkState::Waiting;
  Result<webdav::Listing> listing = webdav::Listing{};
  std::vector<Slot> slots;  // one per entry, once the listing is in

  bool listed() const { return listingState == WorkState::Done && listing.has_value(); }
  const std::vector<webdav::DavEntry>& entries() const { return listing->entries; }
};

// A folder on the walk's path from the start folder down to where it is.
struct Level {
  Folder* folder;
  size_t next = 0;        // the entry the walk is at
  size_t pathLength = 0;  // of the folder's path, a prefix of the walk's current path
  bool inStartFolder = false;
};

}  // namespace tj::tally
