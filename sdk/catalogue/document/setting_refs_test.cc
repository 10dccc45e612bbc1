/*
 * These tests fix which placeholders count as a setting key and where in a manifest they are
 * looked for. One large text also guards the cost of dropping repeats.
 */
#include "sdk/catalogue/document/setting_refs.h"

#include <gtest/gtest.h>
#include <string>

#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// "Up" and the empty key do not match the pattern and are dropped silently, while dots,
// underscores and dashes are allowed inside a key.
TEST(SettingsUsed, DistinctKeysInOrderOfFirstUse) {
  EXPECT_EQ(settingsUsed("${setting:b}${setting:a} ${setting:b} ${setting:Up} ${setting:} ${setting:c.d_e-1}"),
            (Texts{"b", "a", "c.d_e-1"}));
  EXPECT_EQ(settingsUsed("no placeholder"), Texts{});
}

TEST(SettingsUsed, ATextWithManyDistinctKeys) {
  // Large enough that comparing each key with every key listed before it
  // (as an earlier version did) would take many seconds.
  constexpr int kKeys = 200000;
  std::string text;
  for (int i = 0; i < kKeys; ++i) text += "${setting:k" + std::to_string(i) + "}";
  // Two repeats at the end, far from their first use, must neither add to the count nor change the
  // order.
  text += "${setting:k7}${setting:k0}";
  Texts keys = settingsUsed(text);
  ASSERT_EQ(keys.size(), static_cast<size_t>(kKeys));
  EXPECT_EQ(keys.front(), "k0");
  EXPECT_EQ(keys[7], "k7");
  EXPECT_EQ(keys.back(), "k" + std::to_string(kKeys - 1));
}

// Each key is named after its place. Those expected to be missed are an upper-case key, a member
// that does not fit the type, a nested text, a "groups" that is no list and a "type" that is no
// text.
TEST(SettingKeysUsedBy, WhereAManifestAsksForASetting) {
  Manifest m = manifestOf(R"({"module":"m",
    "resources":[
      {"id":"f","type":"file","content":"${setting:file} ${setting:Upper}","unit":"${setting:not-a-unit}"},
      {"id":"s","type":"service","unit":"a@${setting:unit}.timer"},
      {"id":"c","type":"container","groups":["${setting:group}",7,{"g":"${setting:deep}"}]},
      {"id":"c2","type":"container","groups":"${setting:not-a-list}"},
      {"id":"d","type":"directory","owner":"${setting:owner}:0"},
      {"id":"t","type":["file"],"content":"${setting:type-not-text}"},
      {"id":"m","type":"file","merge":"ini","takes-settings":["taken"]}],
    "items":[{"collection":"x","content":"${setting:item}"}],
    "contributes":{"p":{"a":"${setting:contributed}","n":{"deeper":"${setting:deep}"},"l":["${setting:deep}"]}},
    "serves":{"p":{"url":"${setting:served}"}}})");
  // The per-local shape is filled in directly, as the document above only uses the other one.
  m.ContributesMany["q"]["local"] = Values{{"a", json::Any::String("${setting:per-local}")}};
  const WordSet outside = {"contributed", "file", "group", "item", "per-local", "served", "unit"};
  EXPECT_EQ(settingKeysAskedOutsideOwners(m), outside);
  WordSet all = outside;
  all.insert("owner");
  EXPECT_EQ(settingKeysUsedBy(m), all);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
