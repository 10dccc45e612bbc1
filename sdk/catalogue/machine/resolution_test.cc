/*
 * Checks the small pieces around a node's resolution: the refusal error, the printed and JSON
 * forms of its records, the layer of defaults and the lookup of offers. No resolution is run.
 */
#include "sdk/catalogue/machine/resolution.h"

#include <gtest/gtest.h>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/machine/provides.h"
#include "sdk/catalogue/testing/layer_test_util.h"

namespace vorl::sdk::catalogue {
namespace {

TEST(Refusal, SortsItsProblemsAndIsFoundThroughWrapping) {
  // The problems are given out of order, so that the expected text proves the sorting.
  const Error refused = Refuse({"web lacks b", "db lacks a"});
  EXPECT_EQ(refused.Text(), "these assignments cannot be applied:\n  - db lacks a\n  - web lacks b");
  const Error wrapped = platform::errors::Wrap("planning n1", refused);
  const Refusal* refusal = wrapped.Find<Refusal>();
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->Problems, (Texts{"db lacks a", "web lacks b"}));
  EXPECT_EQ(wrapped.Text(), "planning n1: " + refusal->Text());
  EXPECT_EQ(Error("other").Find<Refusal>(), nullptr);
}

TEST(Chosen, PrintsNodeOrNodeAndModule) {
  // Both verbs must print through String(), so %v shows "alpha/web" and not the fields.
  EXPECT_EQ(platform::fmt::Sprintf("%s %v", Chosen{"alpha", ""}, Chosen{"alpha", "web"}), "alpha alpha/web");
  // Fields left empty are still written, in the order JsonFields lists them.
  Result<std::string> held = platform::json::Marshal(Held{.Claim = "c", .Node = "n"});
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, R"({"Claim":"c","Scope":"","Node":"n","Module":"","Site":"","Kind":""})");
  Result<std::string> absent = platform::json::Marshal(Absent{"web", "db"});
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent, R"({"consumer":"web","requirement":"db"})");
}

TEST(Defaults, TheDeclaredDefaultsGoFirst) {
  const auto m = manifestFrom(R"({"module":"m","settings":{
    "b":{"kind":"preference","default":2,"why":"w"},"a":{"kind":"preference","default":"x","why":"w"},
    "none":{"kind":"preference","why":"w","required":true}}})");
  std::optional<Layer> defaults = Defaults(*m);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->From, "default");
  EXPECT_TRUE(defaults->Default);
  // The setting without a default leaves no entry, not a null one.
  EXPECT_EQ(jsonOf(defaults->Values), R"({"a":"x","b":2})");
  // This list already begins with a defaults layer. The module's own is still put in front, which
  // makes three.
  const std::vector<Layer> given = {defaultsOf(R"({"a":"y"})"), layerOf("node n1", "{}")};
  const std::vector<Layer> layers = WithDefaults(*m, given);
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0], *defaults);
  EXPECT_EQ(layers[2].From, "node n1");

  const auto bare = manifestFrom(R"({"module":"bare","settings":{"k":{"kind":"preference","why":"w"}}})");
  EXPECT_FALSE(Defaults(*bare));
  // With no default declared, the list comes back unchanged.
  EXPECT_EQ(WithDefaults(*bare, given), given);
}

TEST(ProvidesAt, AnOfferWithoutAScopeIsAtTheNode) {
  const auto m = manifestFrom(R"({"module":"m","provides":["a",{"name":"b","scope":"vorl"}]})");
  EXPECT_TRUE(providesAt(*m, "a", "node"));
  EXPECT_FALSE(providesAt(*m, "a", "vorl"));
  EXPECT_TRUE(providesAt(*m, "b", "vorl"));
  // The module's own name is not an offer.
  EXPECT_FALSE(providesAt(*m, "m", "node"));
}

}  // namespace
}  // namespace vorl::sdk::catalogue
