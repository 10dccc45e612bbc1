// Helpers shared by the files of this folder (not part of the API).
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/text/utf8.h"

namespace vorl::platform::json {

using text::Utf8Width;

// The stack of a walk over nested values. Every walk over a value that came
// from outside keeps its own stack, never the call stack, so that a text
// nested to the reader's depth limit is safe on a thread with a small stack.
// The first N entries live inline: most values are shallow.
template <class T, size_t N = 16>
class WalkStack {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  WalkStack() {}
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  // Invalidated by the next Push.
  T& Top() { return size_ <= N ? inline_[size_ - 1].value : spill_[size_ - N - 1]; }
  void Push(const T& t) {
    if (size_ < N)
      std::construct_at(&inline_[size_].value, t);
    else
      spill_.push_back(t);
    ++size_;
  }
  void Pop() {
    if (size_ > N) spill_.pop_back();
    --size_;
  }

 private:
  // Left unset until pushed: a walk of a shallow value touches few slots.
  union Slot {
    Slot() {}
    T value;
  };
  Slot inline_[N];
  std::vector<T> spill_;
  size_t size_ = 0;
};

}  // namespace vorl::platform::json
