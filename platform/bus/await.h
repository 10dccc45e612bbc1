// Waiting for a client call under a context. The client's calls take
// milliseconds and cannot be interrupted, so a call runs on a task of its
// own and the caller waits for its outcome or for the end of its context,
// whichever comes first. The task holds what the call uses (shared
// ownership in the closure), so nothing is destroyed under it when the
// caller has gone. Each call task starts with a clean last error.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace vorl::platform::bus::detail {

template <class T>
Result<T> Await(const context::Context& ctx, std::function<Result<T>()> call) {
  if (auto err = ctx.Err()) return Fail(*err);
  struct Slot {
    std::mutex mu;
    std::optional<Result<T>> outcome;
    context::Notifier changed;
  };
  auto slot = std::make_shared<Slot>();
  try {
    std::thread([slot, call = std::move(call)] {
      Result<T> r = call();
      {
        std::lock_guard lock(slot->mu);
        slot->outcome.emplace(std::move(r));
      }
      slot->changed.Notify();
    }).detach();
  } catch (const std::system_error& e) {
    return Fail(std::string("starting a task for a bus call: ") + e.what());
  }
  context::Stop stop = slot->changed.NotifyWhenDone(ctx);
  for (;;) {
    uint64_t ticket = slot->changed.Ticket();
    {
      std::lock_guard lock(slot->mu);
      if (slot->outcome) {
        stop();
        return std::move(*slot->outcome);
      }
    }
    if (auto err = ctx.Err()) {
      stop();
      return Fail(*err);
    }
    slot->changed.WaitAfter(ticket);
  }
}

}  // namespace vorl::platform::bus::detail
