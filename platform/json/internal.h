// Helpers shared by the files of this folder (not part of the API).
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace vorl::platform::json {

// The width of the valid UTF-8 sequence at q (q < e), or 0 when the byte at
// q does not begin one. Overlong forms, surrogates and code points above
// U+10FFFF are invalid, as in the peers' decoder.
inline size_t Utf8Width(const char* q, const char* e) {
  auto b = [&](int i) { return static_cast<unsigned char>(q[i]); };
  auto cont = [&](int i) { return (b(i) & 0xC0) == 0x80; };
  unsigned c0 = b(0);
  if (c0 < 0x80) return 1;
  if (c0 < 0xC2) return 0;
  if (c0 < 0xE0) return e - q >= 2 && cont(1) ? 2 : 0;
  if (c0 < 0xF0) {
    if (e - q < 3 || !cont(1) || !cont(2)) return 0;
    if (c0 == 0xE0 && b(1) < 0xA0) return 0;
    if (c0 == 0xED && b(1) > 0x9F) return 0;
    return 3;
  }
  if (c0 < 0xF5) {
    if (e - q < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c0 == 0xF0 && b(1) < 0x90) return 0;
    if (c0 == 0xF4 && b(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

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
    if (size_ < N) std::construct_at(&inline_[size_].value, t);
    else spill_.push_back(t);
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
