/*
 * Checks the process-wide list of predefined keys and what is built on it: publishing and reading
 * the list, gathering the fallbacks of a manifest's text, and judging a manifest against one or
 * the other. The tests share that one published list, so those that publish set it back to null,
 * and the ones that start from an absent list check for null first. The last test covers the
 * canonical text and key order of a list held by hand.
 */
#include "sdk/catalogue/document/predefined.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/catalogue/strict_reader.h"

namespace vorl::sdk::catalogue {
namespace {

// Follows the list from absent to empty to one key and back to absent; the empty list is held
// throughout, to show that publishing swaps a pointer and leaves old lists as they were.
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
  // Declared after the two atomics the threads capture by reference, so the threads are joined
  // before those go.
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
  // Publishes k0 to k199, one key each. The last one stays published, so a thread that starts late
  // still finds a list and the wait below can end.
  for (int i = 0; i < 200; ++i) {
    publishPredefined(std::make_shared<const PredefinedList>(PredefinedList{{"k" + std::to_string(i), {}}}));
  }
  while (seen == 0) std::this_thread::yield();
  stop = true;
  // Destroying a jthread joins it. The loops watch the flag and not a stop token, so the flag has
  // to be set before this line or the join would never return.
  readers.clear();
  publishPredefined(nullptr);
  EXPECT_GT(seen.load(), 0);
}

// A config-form module whose one value falls back to the predefined key tz.
constexpr std::string_view kFallsBack = R"({
  "module": "clock",
  "config": {
    "zone": {"type": "string", "description": "The zone the clock shows.", "predefined": "tz", "trusted": true,
             "required": true}
  },
  "resources": [{"id": "conf", "type": "file", "path": "/etc/clock", "content": "${config:zone}"}]
})";

// The refusal of kFallsBack judged against a list without tz.
constexpr std::string_view kNotOnTheList = R"(this manifest cannot be used:
  - clock's config value "zone": falls back to "tz", which is not on the list of predefined keys: name a key on it, or leave "predefined" out (dalme/hq ADR 0348 §7))";

TEST(Fallbacks, TheConfigEntriesThatFallBackMakeTheList) {
  struct Case {
    std::string doc;
    Texts keys;
  };
  const std::vector<Case> cases = {
      {std::string(kFallsBack), {"tz"}},
      // Member names in any case; other members, of any type, never looked at.
      {R"({"CONFIG":{"a":{"Predefined":"k","TYPE":"number","colour":1},"b":{"predefined":""},"c":null},"module":5})",
       {"k"}},
      {R"({"settings":{"a":{"predefined":"k"}}})", {}},
      {R"({"config":null})", {}},
      // A text that does not read leniently as a whole gives nothing.
      {R"({"config":{"a":{"predefined":"k"}}} trailing)", {}},
      {R"({"config":{"a":{"predefined":"k","trusted":"yes"}}})", {}},
      {R"({"config":[]})", {}},
      {R"([{"config":{}}])", {}},
      {"not json", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    PredefinedList list = fallbacksOf(c.doc);
    EXPECT_EQ(Keys(&list), c.keys);
  }
  // The whole key is compared here, not its name alone: type, description and trusted come over
  // from the config entry, and nothing else in the key is set.
  PredefinedList list = fallbacksOf(kFallsBack);
  PredefinedKey tz;
  tz.Type = "string";
  tz.Description = "The zone the clock shows.";
  tz.Trusted = true;
  EXPECT_EQ(list, (PredefinedList{{"tz", tz}}));
}

TEST(ParseManifestForInputs, JudgesAgainstTheFallbacksWhileNoListIsPublished) {
  // Fallbacks stand in for the list just while none is published, so a list left behind by another
  // test would change what is judged here.
  ASSERT_EQ(PublishedPredefined(), nullptr);
  Result<Manifest> read = ParseManifestForInputs(kFallsBack);
  ASSERT_TRUE(read) << read.error().Text();
  ASSERT_NE(read->predefined, nullptr);
  EXPECT_EQ(*read->predefined, fallbacksOf(kFallsBack));
  EXPECT_TRUE(NamesPredefined(*read));

  // A settings-form manifest makes a list too, an empty one.
  read = ParseManifestForInputs(R"({"module":"m"})");
  // An absent config still yields a non-null list, so a caller can tell the manifest was judged
  // against something.
  ASSERT_TRUE(read);
  ASSERT_NE(read->predefined, nullptr);
  EXPECT_TRUE(read->predefined->empty());
  EXPECT_FALSE(NamesPredefined(*read));

  // With text after the manifest the fallbacks are not read, and the
  // manifest still is.
  read = ParseManifestForInputs(std::string(kFallsBack) + " trailing");
  // The refusal concerns the key and not the trailing text: the fallbacks came out empty, so tz is
  // on no list.
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), kNotOnTheList);

  read = ParseManifestForInputs("{\"module\"");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), "this is not a module manifest: unexpected EOF");
}

TEST(ParseManifestForInputs, APublishedListIsUsedEvenWhenEmpty) {
  auto empty = std::make_shared<const PredefinedList>();
  publishPredefined(empty);
  Result<Manifest> read = ParseManifestForInputs(kFallsBack);
  // Taken back before the assertions, since a failing ASSERT leaves the test at once and the list
  // would stay for the next one.
  publishPredefined(nullptr);
  // Judged against the empty list, the fallback names no known key.
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), kNotOnTheList);

  PredefinedKey tz;
  tz.Type = "string";
  tz.Trusted = true;
  auto published = std::make_shared<const PredefinedList>(PredefinedList{{"tz", tz}});
  publishPredefined(published);
  read = ParseManifestForInputs(kFallsBack);
  publishPredefined(nullptr);
  ASSERT_TRUE(read) << read.error().Text();
  // Compares pointers: the manifest holds the very list that was published, not a copy or its own
  // fallbacks. That list has no description for tz, and the manifest is accepted all the same.
  EXPECT_EQ(read->predefined, published);
}

TEST(PredefinedList, CanonicalAndKeys) {
  Result<std::string> absent = Canonical(nullptr);
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent, "");
  EXPECT_TRUE(Keys(nullptr).empty());

  PredefinedList list;
  EXPECT_EQ(Canonical(&list).value(), "{}");
  PredefinedKey number;
  number.Type = "number";
  // A minimum of 0 is set, not absent, so it is written out below, while the keys without one show
  // no minimum.
  number.Minimum = 0;
  list["b"] = number;
  list["B"] = {};
  list["a"] = {};
  // Keys come in byte order, so B (0x42) stands before a (0x61), whatever the order of insertion.
  EXPECT_EQ(Keys(&list), (Texts{"B", "a", "b"}));
  EXPECT_EQ(Canonical(&list).value(), R"({"B":{"type":"","description":""},"a":{"type":"","description":""},)"
                                      R"("b":{"type":"number","description":"","minimum":0}})");
}

}  // namespace
}  // namespace vorl::sdk::catalogue
