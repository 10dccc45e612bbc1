// The passes that write again what the bus refused: their waits grow to a
// bound, and they run without any change to wake them.
#include "cmd/vorl-delivery-assigner/loop.h"

#include <gtest/gtest.h>
#include <vector>

#include "cmd/vorl-delivery-assigner/mirror.h"

namespace vorl::assigner {
namespace {

using Ms = Backoff::Duration;

TEST(Backoff, GrowsToItsBoundAndStartsAgainAfterAReset) {
  Backoff b(Ms(250), Ms(2000));
  std::vector<Ms> waits;
  for (int i = 0; i < 6; i++) waits.push_back(b.Next());
  EXPECT_EQ(waits, (std::vector<Ms>{Ms(250), Ms(500), Ms(1000), Ms(2000), Ms(2000), Ms(2000)}));
  b.Reset();
  EXPECT_EQ(b.Next(), Ms(250));
}

// No watch and no wake after the first pass: the passes after it come from
// the refused writes alone, until one has all its writes taken.
TEST(Backoff, APassWithRefusedWritesIsFollowedByAnotherUntilItsWritesAreTaken) {
  Mirror mirror;
  Follower follower(mirror, [](const std::string&) {});
  auto [ctx, cancel] = platform::context::WithCancel(Context());
  int passes = 0;
  ASSERT_TRUE(follower
                  .Run(
                      ctx,
                      [&](const Context&) {
                        if (++passes < 4) return true;
                        cancel();
                        return false;
                      },
                      Backoff(Ms(1), Ms(4)))
                  .has_value());
  EXPECT_EQ(passes, 4);
}

}  // namespace
}  // namespace vorl::assigner
