// What one run of the walk is given: the period from the command line and the settings.
#pragma once

#include <string>

namespace tj::tally {

struct TallyRun {
  std::string period;       // a substring of the paths to select; never empty
  std::string shareUrl;     // root URL of the share
  std::string user;         // account name presented to the share
  std::string password;     // never printed
  std::string startFolder;  // walked, and the label of the totals line
  std::string caFile;       // extra CA bundle to trust for https shares; "" for none
};

}  // namespace tj::tally
