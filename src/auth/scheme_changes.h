// Changes of the credential state, one request at a time. Requests may run side by side on
// several threads; a new choice of scheme, a sign-in or a renewed nonce is made by one of them
// while the others wait, and a request that began before a new choice takes up the new scheme
// before it sends again, so that no request goes out signed by a scheme that has been replaced.
// On one thread there is nothing to wait for, and no lock is taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "auth/credential_scheme.h"
#include "base/thread_sharing.h"

namespace tj::auth {

class SchemeChanges {
 public:
  SchemeChanges(std::function<SchemePtr()> copyCurrent,
                std::shared_ptr<const ThreadSharing> sharing)
      : copyCurrent_(std::move(copyCurrent)), sharing_(std::move(sharing)) {}

  // Held while a request judges a reply (and runs what that leads to: a choice, a sign-in),
  // and while it takes up the current scheme; once threads share the credential state.
  std::unique_lock<std::mutex> hold() { return sharing_->hold(lock_); }

  // How many choices of scheme were made so far.
  std::uint64_t choices() const { return choices_.load(); }
  void chose() { ++choices_; }

  // A copy of the scheme now current, for a request to sign with.
  SchemePtr copyCurrent() const { return copyCurrent_(); }

 private:
  std::mutex lock_;
  std::atomic<std::uint64_t> choices_{0};
  std::function<SchemePtr()> copyCurrent_;
  std::shared_ptr<const ThreadSharing> sharing_;
};

}  // namespace tj::auth
