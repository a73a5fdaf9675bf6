// The CAs a client trusts when the user names an extra bundle: the platform's
// default bundle and the extra one together, as one PEM text.
#pragma once

#include <string>

#include "base/error.h"

namespace tj::http {

// Fails when the extra file cannot be read or holds no PEM certificate.
Result<std::string> trustedBundleWith(const std::string& extraFile);

}  // namespace tj::http
