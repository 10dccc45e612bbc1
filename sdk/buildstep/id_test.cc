/*
 * Pins the clock behind NewID to chosen instants and checks the shape of the ids it then makes and
 * whether delivery accepts them. The clock is a global, so a fixedClock must stay alive while ids
 * are made. The last test checks the names derived from a build language.
 */
#include "sdk/buildstep/id.h"

#include <gtest/gtest.h>

#include "sdk/buildstep/seat.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::buildstep {
namespace {

using platform::clock::Time;

// Replaces the id clock for one test.
struct fixedClock {
  // saved copies the old clock before the body replaces it. The latest instant used,
  // 2'821'109'907'456 ms, is about 2.8e18 ns and still fits an int64.
  explicit fixedClock(int64_t unixMillis) : saved(idClock) {
    idClock = [unixMillis] { return Time::FromUnixNano(unixMillis * 1'000'000); };
  }
  ~fixedClock() { idClock = saved; }
  std::function<Time()> saved;
};

TEST(NewID, Base36MillisecondsThenSixHexDigits) {
  // The instants lie on both sides of 36^7 and 36^8, where the base-36 part grows a digit.
  struct {
    int64_t millis;
    std::string prefix;
  } cases[] = {
      {1'700'000'000'000, "loyw3v28"},  {78'364'164'095, "zzzzzzz"},  // just before mid-1972: too short for an ask id
      {78'364'164'096, "10000000"},                                   // mid-1972
      {2'821'109'907'455, "zzzzzzzz"},                                // May 2059
      {2'821'109'907'456, "100000000"},
  };
  for (const auto& c : cases) {
    fixedClock at(c.millis);
    Result<std::string> id = NewID();
    ASSERT_TRUE(id) << id.error().Text();
    ASSERT_EQ(id->size(), c.prefix.size() + 6) << *id;
    EXPECT_EQ(id->substr(0, c.prefix.size()), c.prefix);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef", c.prefix.size()), std::string::npos) << *id;
    // Seven digits and six make 13 characters, which is refused; 14 and 15 are accepted.
    EXPECT_EQ(static_cast<bool>(delivery::checkAskID(*id)), c.prefix.size() >= 8) << *id;
  }
}

TEST(NewID, SameMillisecondSharesTheTimeAndDiffersInTheRandomDigits) {
  fixedClock at(1'700'000'000'000);
  Result<std::string> a = NewID(), b = NewID();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->substr(0, 8), b->substr(0, 8));
  EXPECT_NE(*a, *b);  // equal once in 16.7 million
}

TEST(Seat, ModuleBucketAndWatchOfALanguage) {
  Result<std::string> go = BuildModuleOf("go");
  ASSERT_TRUE(go);
  EXPECT_EQ(*go, "vorl-build-go");
  EXPECT_EQ(StepsBucket(*go), "vorl-build-go_steps");
  EXPECT_EQ(AskStepWatch("lx2k9q0za1b2c3"), "*.lx2k9q0za1b2c3");
  Result<std::string> rust = BuildModuleOf("Go");
  ASSERT_FALSE(rust);
  EXPECT_EQ(rust.error().Text(), "delivery: the ask language \"Go\" is not go, node or image");
}

}  // namespace
}  // namespace vorl::sdk::buildstep
