#include <gtest/gtest.h>

#include "sdk/catalogue/seats/seats.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {
namespace {

// The seat names the other tables hold, against the seat table built after
// them.
TEST(VocabularyTables, SeatNamesAgreeWithTheSeatTable) {
  const Vocabulary& v = vocabulary();
  // Retired seats and their successors are looked up apart: a retired name
  // is no seat.
  for (const auto& [retired, unused] : v.RetiredSeats) EXPECT_EQ(SeatNamed(retired), nullptr) << retired;
  // Every seat that applies a resource type is a node seat of the table.
  for (const auto& [type, seat] : v.appliedThrough) {
    const Seat* s = SeatNamed(seat);
    ASSERT_NE(s, nullptr) << seat;
    EXPECT_EQ(s->Scope, "node");
  }
}

}  // namespace
}  // namespace vorl::sdk::catalogue
