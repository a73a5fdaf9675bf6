// Outside Windows there is no per-account protection that could unprotect a "dpapi:" value.
#include "cli/protected_secret.h"

namespace tj::cli {

Result<std::string> unprotectSecret(std::string_view /*value*/) {
  return fail(
      "the password (\"secert\") is protected for a Windows account (\"dpapi:\"), which cannot "
      "be unprotected on Linux: use the plain password instead, kept in a settings file only its "
      "owner can read (chmod 600 tj.conf)");
}

}  // namespace tj::cli
