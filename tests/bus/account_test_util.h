// The process account of a fixture user on node n1.
#pragma once

#include <string>

#include "sdk/process/account.h"
#include "tests/bus/server.h"

namespace vorl::tests::bus {

inline sdk::process::Account AccountOf(const Server& server, const std::string& user,
                                       const std::string& module = "caller") {
  sdk::process::Account a;
  a.URL = server.URL();
  a.User = user;
  a.Password = server.UserNamed(user).password;
  a.Node = "n1";
  a.Module = module;
  return a;
}

}  // namespace vorl::tests::bus
