// Prepares a bus for the assigner: given the path of an account file, it
// connects as that account and makes the buckets and streams the assigner
// reads and writes; with --replicas N, each is kept by N servers of a
// cluster. Running it again changes nothing.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "platform/bus/conn.h"
#include "sdk/process/account.h"
#include "tests/bus/assigner_bus.h"

namespace {

using namespace std::chrono_literals;
namespace pbus = vorl::platform::bus;

vorl::Status setUp(const std::string& accountFile, int replicas) {
  VORL_ASSIGN_OR_RETURN(vorl::sdk::process::Account account, vorl::sdk::process::ReadAccount(accountFile));
  pbus::Options opts;
  opts.URL(account.URL).UserInfo(account.User, account.Password).Name(account.Node + "." + account.Module + ".setup");
  VORL_ASSIGN_OR_RETURN(pbus::Connection nc, pbus::Connection::Connect(opts));
  auto [ctx, cancel] = vorl::platform::context::WithTimeout(vorl::platform::context::Context{}, 60s);
  vorl::Status st = [&]() -> vorl::Status {
    VORL_ASSIGN_OR_RETURN(pbus::JetStream js, nc.JetStreamContext());
    return vorl::tests::bus::SetUpAssignerBus(ctx, js, replicas);
  }();
  nc.Close();
  return st;
}

// The count after --replicas: a whole number from 1 to 5, or 0 for none.
int replicasOf(std::string_view text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > 5) return 0;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int replicas = 1;
  if (argc == 4 && std::string_view(argv[2]) == "--replicas") replicas = replicasOf(argv[3]);
  if ((argc != 2 && argc != 4) || replicas == 0) {
    std::fprintf(stderr, "usage: %s <account file> [--replicas 1-5]\n", argv[0]);
    return 2;
  }
  if (vorl::Status st = setUp(argv[1], replicas); !st) {
    std::fprintf(stderr, "vorl-assigner-bus-setup: %s\n", st.error().Text().c_str());
    return 1;
  }
  return 0;
}
