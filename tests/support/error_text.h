// The text of an operation's error, "" when it succeeded: one comparison checks the outcome
// and the words together.
#pragma once

#include <string>

#include "base/error.h"

namespace tj::test {

inline std::string errorOf(const Status& status) {
  return status ? "" : errorText(status.error());
}

template <class T>
std::string errorOf(const Result<T>& result) {
  return result ? "" : errorText(result.error());
}

}  // namespace tj::test
