// The program's entry: the mode is chosen by VORL_BROKER_FILE. Unset or
// empty serves the operator tools to the host; anything else runs the bus
// mode until SIGINT or SIGTERM.
#include <cstdio>
#include <cstdlib>

#include "cmd/vorl-delivery-assigner/start.h"
#include "cmd/vorl-delivery-assigner/tools.h"

namespace {

int fail(const vorl::Error& err) {
  std::fprintf(stderr, "vorl-delivery-assigner: %s\n", err.Text().c_str());
  return 1;
}

}  // namespace

int main() {
  const char* broker = std::getenv("VORL_BROKER_FILE");
  if (broker == nullptr || *broker == '\0') {
    if (vorl::Status st = vorl::assigner::RunTools(); !st) return fail(st.error());
    return 0;
  }
  vorl::Status st = vorl::assigner::Run(
      vorl::platform::context::Context{},
      [](const std::string& name) {
        const char* v = std::getenv(name.c_str());
        return std::string(v == nullptr ? "" : v);
      },
      stderr);
  if (!st) return fail(st.error());
  return 0;
}
