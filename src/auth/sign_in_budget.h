// The sign-ins one choice of scheme may run. One reply can carry thousands of challenge lines,
// and every sign-in sends the password: a choice signs in once per sign-in server URL, and
// kMaxSignInsPerChoice times in all.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace tj::auth {

inline constexpr size_t kMaxSignInsPerChoice = 3;

class SignInBudget {
 public:
  // True, and counted, when a sign-in at `signInUrl` may go out in this choice.
  bool admit(const std::string& signInUrl) {
    if (tried_.size() >= kMaxSignInsPerChoice) return false;
    if (std::find(tried_.begin(), tried_.end(), signInUrl) != tried_.end()) return false;
    tried_.push_back(signInUrl);
    return true;
  }

 private:
  std::vector<std::string> tried_;
};

}  // namespace tj::auth
