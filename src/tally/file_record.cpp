/*
 * Builds a failed step from an error, keeping its text and any status.
 */
#include "tally/file_record.h"

#include "webdav/dav_client.h"

namespace tj::tally {

Step Step::failed(const Error& error) {
  return {.outcome = Outcome::Failed,
          .status = webdav::answeredStatus(error),
          .error = errorText(error)};
}

}  // namespace tj::tally
