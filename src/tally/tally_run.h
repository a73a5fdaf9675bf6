// The walk's input: what one run of the walk is given, the period from the command line and
// the settings.
#pragma once

#include <string>

#include "webdav/dav_client.h"

namespace tj::tally {

struct TallyRun {
  std::string period;              // a substring of the paths to select; never empty
  std::string shareUrl;            // root URL of the share
  std::string user;                // account name presented to the share
  std::string password;            // never printed
  std::string startFolder;         // walked, and the label of the totals line
  webdav::DavSettings connection;  // how the share is reached: CA bundle, idle limit
  bool dryRun = false;  // read and count every selected file where it lies; change nothing
  int parallel = 1;     // requests in flight at once; 1 sends one at a time
};

}  // namespace tj::tally
