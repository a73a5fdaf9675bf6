// The account name and password of a run, held once by the credential layer: the negotiator's
// factories and every scheme they make, copies included, share this one copy, and nothing
// changes it.
#pragma once

#include <memory>
#include <string>

namespace tj::auth {

struct Account {
  std::string user;
  std::string password;  // never in an error or a line
};

using AccountPtr = std::shared_ptr<const Account>;

inline AccountPtr makeAccount(std::string user, std::string password) {
  return std::make_shared<const Account>(Account{std::move(user), std::move(password)});
}

}  // namespace tj::auth
