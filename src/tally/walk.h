// The period tally walk: lists the start folder and everything below it, moves the
// period's ".log" files to ".txt", reads each selected file once and counts the markers.
#pragma once

#include <string>

#include "base/error.h"
#include "tally/tally_run.h"
#include "tally/walk_tree.h"
#include "webdav/dav_client.h"

namespace tj::tally {

// Walks the start folder and everything under it, depth first, on an existing client;
// prints the handled paths but not the totals. Returns the counts, or the error of the
// first listing that failed. With `parallel` above 1, up to that many requests are in flight
// at once; every line, count and change on the share stays what the walk one request at a
// time gives.
Result<Counts> walkStartFolder(webdav::DavClient& client, const std::string& startFolder,
                               const std::string& period, int parallel = 1);

// The run's walk: makes the client, probes the share, walks the start folder and prints
// the totals line headed by it. Returns the error of a failed listing, with no totals line.
Status tallyPeriod(const TallyRun& run);

}  // namespace tj::tally
