// The period tally walk: lists the start folder and everything below it, moves the
// period's ".log" files to ".txt", reads each selected file once and counts the markers.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "tally/file_record.h"
#include "tally/tally_run.h"
#include "webdav/dav_client.h"

namespace tj::tally {

// What a walk counted over every file it handled.
struct Counts {
  std::int64_t success = 0;   // "文件上传成功！" occurrences
  std::int64_t filtered = 0;  // "已经上传过，过滤" occurrences
};

struct WalkOptions {
  // Requests in flight at once. Above 1, work is started ahead of the walk where that cannot
  // change what it sees; every line, count and change on the share stays what the walk one
  // request at a time gives.
  int parallel = 1;
  // A trial run: no move (and so no folder made); a ".log" file is read where it lies, and
  // every line is the one of a real run.
  bool dryRun = false;
  // Told of each file line, when the run keeps a report.
  FileRecordSink* files = nullptr;
  // Where a trial run counts the moves it leaves out, which a real run would send.
  std::int64_t* movesLeftOut = nullptr;
};

// Walks the start folder and everything under it, depth first, on an existing client;
// prints the handled paths but not the totals. Returns the counts, or the error of the
// first listing that failed.
Result<Counts> walkStartFolder(webdav::DavClient& client, const std::string& startFolder,
                               const std::string& period, WalkOptions options = {});

// The run's walk: makes the client, probes the share, walks the start folder and prints
// the totals line headed by it. Returns the error of a failed listing, with no totals line.
// `files`, when given, is told of each file line.
// `sent`, when given, receives the requests the run sent and the waits it made, whether the
// walk finished or not.
Status tallyPeriod(const TallyRun& run, FileRecordSink* files = nullptr,
                   webdav::RequestCounts* sent = nullptr);

}  // namespace tj::tally
