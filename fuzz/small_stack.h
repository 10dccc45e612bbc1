// Runs one fuzz input on a thread with a small stack, so that a walk over a
// read value that needed stack in proportion to its nesting would overflow
// it even under the sanitizers' large frames.
#pragma once

#include <pthread.h>

#include <cstdlib>
#include <string_view>

namespace vorl::fuzz {

using Input = void (*)(std::string_view);

inline void onSmallStack(Input run, std::string_view text) {
  struct Call {
    Input run;
    std::string_view text;
  } call{run, text};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{512} << 10);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    auto* c = static_cast<Call*>(arg);
    c->run(c->text);
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &call) != 0) std::abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Runs an input that may nest deeply (256 or more brackets and braces) on a
// small stack, and any other directly, which is much faster.
inline void runInput(Input run, std::string_view text) {
  size_t opening = 0;
  for (char c : text) opening += c == '[' || c == '{';
  if (opening < 256) return run(text);
  onSmallStack(run, text);
}

}  // namespace vorl::fuzz
