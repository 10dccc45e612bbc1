// An unbuffered hand-over from one sending task to receiving tasks: a send
// waits until a receiver has taken the value or the sender's context ends,
// and a receive waits for a value, the close, a time or the end of the
// receiver's context, whichever comes first.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "platform/context/context.h"

namespace vorl::platform::context {

template <class T>
class Channel {
 public:
  // What one receive gave.
  struct Received {
    enum class Kind { Value, Closed, TimedOut, Done };
    Kind kind = Kind::Closed;
    std::optional<T> value{};
    // Why the sender closed the channel, when it closed on an error.
    std::optional<Error> error{};
  };

  Channel() : rep_(std::make_shared<Rep>()) {}

  // Hands v over; true once the receiver took it, false when ctx ended
  // first or the channel was closed (v is then dropped).
  bool Send(const Context& ctx, T v) const { return send(ctx, std::move(v), false); }

  // The same, but only to a receiver that waits now: false at once when
  // none does, or when the last one gives up before taking v.
  bool Offer(const Context& ctx, T v) const { return send(ctx, std::move(v), true); }

  // Receivers waiting in Receive now.
  int Receivers() const {
    std::lock_guard lock(rep_->mu);
    return rep_->receivers;
  }

 private:
  bool send(const Context& ctx, T v, bool onlyToWaiting) const {
    uint64_t mine = 0;
    {
      std::lock_guard lock(rep_->mu);
      if (rep_->closed) return false;
      if (onlyToWaiting && rep_->receivers == 0) return false;
      rep_->slot.emplace(std::move(v));
      mine = ++rep_->sent;
    }
    rep_->toReceiver.Notify();
    Stop stop = rep_->toSender.NotifyWhenDone(ctx);
    for (;;) {
      uint64_t ticket = rep_->toSender.Ticket();
      {
        std::lock_guard lock(rep_->mu);
        if (rep_->taken >= mine) {
          return true;
        }
        if (ctx.IsDone() || (onlyToWaiting && rep_->receivers == 0)) {
          rep_->slot.reset();
          return false;
        }
      }
      rep_->toSender.WaitAfter(ticket);
    }
  }

 public:
  // Marks the end: the receiver sees it once it has taken every value
  // handed over before, with the error that ended the sending, if any.
  // Only the sender closes, once.
  void Close(std::optional<Error> why = std::nullopt) const {
    {
      std::lock_guard lock(rep_->mu);
      rep_->closed = true;
      rep_->why = std::move(why);
    }
    rep_->toReceiver.Notify();
  }

  // Waits for the first of: a value, the close, `until` passing (when
  // given), the end of ctx. A value waiting is taken before anything else.
  Received Receive(const Context& ctx, std::optional<TimePoint> until = std::nullopt) const {
    Stop stop = rep_->toReceiver.NotifyWhenDone(ctx);
    struct counted {
      Rep& rep;
      explicit counted(Rep& r) : rep(r) {
        std::lock_guard lock(rep.mu);
        rep.receivers++;
      }
      ~counted() {
        {
          std::lock_guard lock(rep.mu);
          rep.receivers--;
        }
        rep.toSender.Notify();  // an offer waiting on this receiver gives up
      }
    } waiting(*rep_);
    for (;;) {
      uint64_t ticket = rep_->toReceiver.Ticket();
      {
        std::unique_lock lock(rep_->mu);
        if (rep_->slot) {
          Received r{Received::Kind::Value, std::move(rep_->slot)};
          rep_->slot.reset();
          rep_->taken = rep_->sent;
          lock.unlock();
          rep_->toSender.Notify();
          return r;
        }
        if (rep_->closed) return Received{Received::Kind::Closed, std::nullopt, rep_->why};
      }
      if (ctx.IsDone()) {
        return Received{Received::Kind::Done};
      }
      if (until) {
        if (Clock::now() >= *until) {
          return Received{Received::Kind::TimedOut};
        }
        rep_->toReceiver.WaitAfterUntil(ticket, *until);
      } else {
        rep_->toReceiver.WaitAfter(ticket);
      }
    }
  }

 private:
  struct Rep {
    std::mutex mu;
    std::optional<T> slot;
    uint64_t sent = 0;   // values handed over so far
    uint64_t taken = 0;  // the last of them the receiver took
    bool closed = false;
    int receivers = 0;  // waiting in Receive
    std::optional<Error> why;
    Notifier toReceiver;
    Notifier toSender;
  };
  std::shared_ptr<Rep> rep_;
};

}  // namespace vorl::platform::context
