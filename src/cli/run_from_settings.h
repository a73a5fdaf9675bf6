// The walk's input (tally::TallyRun) made from the period and the settings.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/settings.h"
#include "tally/tally_run.h"

namespace tj::cli {

// The period with what the settings say of the share; fails as requireShare() does when
// the share's root URL is not set.
Result<tally::TallyRun> tallyRunFromSettings(std::string period, Settings settings);

}  // namespace tj::cli
