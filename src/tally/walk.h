// The period tally walk: lists the start folder and everything below it, moves the
// period's ".log" files to ".txt", reads each selected file once and counts the markers.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "base/error.h"
#include "http/client.h"
#include "webdav/dav_client.h"

namespace tj::tally {

struct Counts {
  std::int64_t success = 0;
  std::int64_t failed = 0;
};

// The handled paths of one run, in their form after renaming.
using HandledPaths = std::unordered_set<std::string>;

// Moves a ".log" path to its ".txt" form and returns the path to read from now on.
std::string rename(webdav::DavClient& client, const std::string& path, bool* moved = nullptr);

// Walks the folder `path` below the start folder and everything under it, depth
// first. Returns the new counts, or the error of the first listing that failed.
Result<Counts> readDirRecursive(webdav::DavClient& client, const std::string& path, Counts counts,
                                HandledPaths& m, const std::string& period);

// The whole walk of the start folder `remote` on an existing client; prints the
// handled paths but not the totals. Returns the error of a failed listing.
Result<Counts> walkStartFolder(webdav::DavClient& client, const std::string& remote,
                               const std::string& period);

// The run's walk: makes the client, probes the share, walks `remote` and prints the
// totals line headed by `company`; a failed listing ends the process through the
// fatal line (status 1).
void getRemoteFilePath(const std::string& webdav, const std::string& user,
                       const std::string& secert, const std::string& remote,
                       const std::string& company, const std::string& period,
                       const http::ClientSettings& httpSettings = {});

}  // namespace tj::tally
