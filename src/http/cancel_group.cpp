/*
 * Keeps the list of joined engines under a lock, and wakes them all on cancel.
 */
#include "http/cancel_group.h"

#include <algorithm>

#include "http/curl_engine.h"

namespace tj::http {

void CancelGroup::cancel() {
  // Set before the wakes, so that a woken engine finds it true.
  cancelled_ = true;
  std::lock_guard guard(lock_);
  for (CurlEngine* engine : engines_) engine->wake();
}

void CancelGroup::join(CurlEngine* engine) {
  std::lock_guard guard(lock_);
  engines_.push_back(engine);
}

void CancelGroup::leave(CurlEngine* engine) {
  std::lock_guard guard(lock_);
  std::erase(engines_, engine);
}

}  // namespace tj::http
