// Waiting in a test for something another task or process brings about.
//
//   ASSERT_TRUE(Eventually([&] { return got.load() > 0; }));
//
// The condition is looked at again and again, a little less often the
// longer it takes, until it holds or the limit passes: a fast machine goes
// on at once, and a slow one gets the whole limit before the test fails.
// The limit is far above what any wait needs, so it is never the thing
// measured; a test that must see that something does not happen waits on
// something else that happens after it.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace vorl::support {

inline constexpr std::chrono::milliseconds kEventuallyWithin{20'000};

// Whether done() held within `within`. done() is called at least once, and
// once more at the end of the limit.
template <class Done>
bool Eventually(Done&& done, std::chrono::milliseconds within = kEventuallyWithin) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + within;
  std::chrono::microseconds gap{100};
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(gap);
    gap = std::min<std::chrono::microseconds>(gap * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace vorl::support
