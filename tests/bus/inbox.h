// A thread-safe list of what a handler or a subscriber was given, in order,
// that a test waits on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace vorl::tests::bus {

template <class T>
class Inbox {
 public:
  void Push(T v) {
    std::lock_guard lock(mu_);
    got_.push_back(std::move(v));
    cv_.notify_all();
  }
  // The oldest item not yet taken, waiting at most `within` for one.
  std::optional<T> Next(std::chrono::milliseconds within = std::chrono::seconds(5)) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, within, [&] { return !got_.empty(); })) return std::nullopt;
    T v = std::move(got_.front());
    got_.pop_front();
    return v;
  }
  size_t Size() {
    std::lock_guard lock(mu_);
    return got_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> got_;
};

}  // namespace vorl::tests::bus
