// The period tally walk: lists the start folder and everything below it, moves the
// period's ".log" files to ".txt", reads each selected file once and counts the markers.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "tally/tally_run.h"
#include "webdav/dav_client.h"

namespace tj::tally {

struct Counts {
  std::int64_t success = 0;   // "文件上传成功！" occurrences
  std::int64_t filtered = 0;  // "已经上传过，过滤" occurrences
};

// Moves a ".log" path to its ".txt" form and returns the path to read from now on.
std::string rename(webdav::DavClient& client, const std::string& path);

// Walks the start folder and everything under it, depth first, on an existing client;
// prints the handled paths but not the totals. Returns the counts, or the error of the
// first listing that failed.
Result<Counts> walkStartFolder(webdav::DavClient& client, const std::string& startFolder,
                               const std::string& period);

// The run's walk: makes the client, probes the share, walks the start folder and prints
// the totals line headed by it. Returns the error of a failed listing, with no totals line.
Status tallyPeriod(const TallyRun& run);

}  // namespace tj::tally
