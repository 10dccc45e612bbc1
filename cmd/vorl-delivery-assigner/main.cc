// The program's entry: the mode is chosen by VORL_BROKER_FILE. Unset or
// empty serves the operator tools to the host; anything else runs the bus
// mode until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cmd/vorl-delivery-assigner/start.h"
#include "cmd/vorl-delivery-assigner/tools.h"
#include "platform/bus/conn.h"
#include "platform/context/context.h"

namespace {

namespace context = vorl::platform::context;

// How long the exit waits for the bus client's threads.
constexpr int64_t kClientWaitMillis = 5'000;

int fail(const vorl::Error& err) {
  std::fprintf(stderr, "vorl-delivery-assigner: %s\n", err.Text().c_str());
  return 1;
}

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Ends a context at the first SIGINT or SIGTERM. The signals are blocked in
// every thread (this one blocks them before the bus client starts any) and
// taken by one thread of its own with sigwait, so no handler runs at an
// arbitrary point. Later signals are taken and dropped until Release, which
// ends the thread and gives the signals their default handling again.
class StopOnSignal {
 public:
  StopOnSignal() {
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A parent that started the program with either signal ignored would
    // have it dropped before sigwait could take it.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    auto [ctx, cancel] = context::WithCancel(context::Context{});
    ctx_ = ctx;
    waiter_ = std::thread([this, cancel = std::move(cancel)] {
      sigset_t waited = stopSignals();
      for (;;) {
        int sig = 0;
        if (sigwait(&waited, &sig) != 0) continue;
        if (released_.load()) return;
        cancel();
      }
    });
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
  ~StopOnSignal() { Release(); }

  const context::Context& ctx() const { return ctx_; }

  void Release() {
    if (!waiter_.joinable()) return;
    released_.store(true);
    // Aimed at the waiting thread, which takes it from sigwait and returns.
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }

 private:
  context::Context ctx_;
  std::atomic<bool> released_{false};
  std::thread waiter_;
};

}  // namespace

int main() {
  // A peer that goes away mid-write is an error of that write, not the end of
  // the program.
  signal(SIGPIPE, SIG_IGN);

  const char* broker = std::getenv("VORL_BROKER_FILE");
  if (broker == nullptr || *broker == '\0') {
    if (vorl::Status st = vorl::assigner::RunTools(); !st) return fail(st.error());
    return 0;
  }
  StopOnSignal stop;
  vorl::Status st = vorl::assigner::Run(
      stop.ctx(),
      [](const std::string& name) {
        const char* v = std::getenv(name.c_str());
        return std::string(v == nullptr ? "" : v);
      },
      stderr);
  // The client's own threads end before the process does: the TLS library's
  // exit-time clean-up must not find one of them still at work.
  (void)vorl::platform::bus::CloseClient(kClientWaitMillis);
  if (!st) return fail(st.error());
  stop.Release();
  return 0;
}
