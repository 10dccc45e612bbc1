// Prepares a bus for the assigner: given the path of an account file, it
// connects as that account and makes the buckets and streams the assigner
// reads and writes. Running it again changes nothing.
#include <chrono>
#include <cstdio>

#include "platform/bus/conn.h"
#include "sdk/process/account.h"
#include "tests/bus/assigner_bus.h"

namespace {

using namespace std::chrono_literals;
namespace pbus = vorl::platform::bus;

vorl::Status setUp(const std::string& accountFile) {
  VORL_ASSIGN_OR_RETURN(vorl::sdk::process::Account account, vorl::sdk::process::ReadAccount(accountFile));
  pbus::Options opts;
  opts.URL(account.URL).UserInfo(account.User, account.Password).Name(account.Node + "." + account.Module + ".setup");
  VORL_ASSIGN_OR_RETURN(pbus::Connection nc, pbus::Connection::Connect(opts));
  auto [ctx, cancel] = vorl::platform::context::WithTimeout(vorl::platform::context::Context{}, 60s);
  vorl::Status st = [&]() -> vorl::Status {
    VORL_ASSIGN_OR_RETURN(pbus::JetStream js, nc.JetStreamContext());
    return vorl::tests::bus::SetUpAssignerBus(ctx, js);
  }();
  nc.Close();
  return st;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <account file>\n", argv[0]);
    return 2;
  }
  if (vorl::Status st = setUp(argv[1]); !st) {
    std::fprintf(stderr, "vorl-assigner-bus-setup: %s\n", st.error().Text().c_str());
    return 1;
  }
  return 0;
}
