#include "cli/run_from_settings.h"

namespace tj::cli {

Result<tally::TallyRun> tallyRunFromSettings(std::string period, Settings settings) {
  if (auto share = requireShare(settings); !share) return fail(share.error());
  // Moved, not copied: from here on the run holds the password, and the credential layer one
  // copy of it, which all its schemes share.
  return tally::TallyRun{.period = std::move(period),
                         .shareUrl = std::move(settings.webdav),
                         .user = std::move(settings.user),
                         .password = std::move(settings.password),
                         .startFolder = std::move(settings.folder),
                         .connection = {.caFile = std::move(settings.ca),
                                        .idleTimeout = settings.idleTimeout,
                                        .retryFor = settings.retryFor,
                                        .maxRequests = settings.maxRequests},
                         .dryRun = settings.dryRun,
                         .parallel = settings.parallel};
}

}  // namespace tj::cli
