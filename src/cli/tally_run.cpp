/*
 * Turns a period and the settings into the description of one tally run; when requireShare rejects
 * the settings, its error is returned and no run is built.
 */
#include "cli/tally_run.h"

namespace tj::cli {

Result<tally::TallyRun> tallyRun(std::string period, const Settings& settings) {
  if (auto share = requireShare(settings); !share) return fail(share.error());
  return tally::TallyRun{.period = std::move(period),
                         .shareUrl = settings.webdav,
                         .user = settings.user,
                         .password = settings.password,
                         .startFolder = settings.folder,
                         .caFile = settings.ca};
}

}  // namespace tj::cli
