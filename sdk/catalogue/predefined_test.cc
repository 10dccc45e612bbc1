#include "sdk/catalogue/predefined.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vorl::sdk::catalogue {
namespace {

TEST(PublishedPredefined, AbsentUntilPublishedAndReplacedWhole) {
  EXPECT_EQ(PublishedPredefined(), nullptr);

  publishPredefined(std::make_shared<const PredefinedList>());
  std::shared_ptr<const PredefinedList> empty = PublishedPredefined();
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->empty());

  PredefinedKey tz;
  tz.Type = "string";
  publishPredefined(std::make_shared<const PredefinedList>(PredefinedList{{"tz", tz}}));
  // A reader keeps the list it was handed.
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(PublishedPredefined()->at("tz").Type, "string");

  publishPredefined(nullptr);
  EXPECT_EQ(PublishedPredefined(), nullptr);
}

TEST(PublishedPredefined, ReadersAndAPublisherAtOnce) {
  std::atomic<bool> stop = false;
  std::atomic<int> seen = 0;
  std::vector<std::jthread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        if (std::shared_ptr<const PredefinedList> list = PublishedPredefined()) {
          // Every list ever published holds exactly one key.
          if (list->size() == 1) ++seen;
        }
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    publishPredefined(std::make_shared<const PredefinedList>(PredefinedList{{"k" + std::to_string(i), {}}}));
  }
  while (seen == 0) std::this_thread::yield();
  stop = true;
  readers.clear();
  publishPredefined(nullptr);
  EXPECT_GT(seen.load(), 0);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
