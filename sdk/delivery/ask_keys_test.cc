/*
 * Pins the exact texts of ask keys, refusals and ids, mostly through tables of cases run in one
 * loop. Refusals are compared whole, including the parts that come from the shared key helpers, so
 * a change of wording there fails here too. The tests cover building, reading back, refusing, the
 * need for proof, and the ids with their hashes.
 */
#include "sdk/delivery/ask_keys.h"

#include <gtest/gtest.h>

#include "sdk/asks/ask.h"

namespace vorl::sdk::delivery {
namespace {

// 64 times "a" is valid lowercase hex, so one text serves as both fingerprint and digest. It must
// stay above the two constants built from it, since they are initialised in the order written.
const std::string hex(64, 'a');
const std::string fp = "src2:" + hex;
const std::string digest = "sha256:" + hex;

// A success gives an empty text, so a single comparison covers cases that build and cases that are
// refused.
template <class T>
std::string text(const Result<T>& r) {
  return r ? "" : r.error().Text();
}

TEST(AskKeys, BuildersAndTheirRefusals) {
  struct Case {
    const char* name;
    Result<std::string> key;
    std::string want;   // the key, when it builds
    std::string error;  // the refusal otherwise
  };
  // The keys are built while the table is filled. The case with both a bad node and a dotted
  // module shows which check runs first. Hold refuses "shop.api", while backup and record write
  // its dot as "=2e", so that the module stays one part of the key.
  const Case cases[] = {
      {"hold", HoldAskKey("shop", fp), "hold.shop." + hex, ""},
      {"hold of a dotted module", HoldAskKey("shop.api", fp), "",
       "delivery: the module name \"shop.api\" holds a dot, a wildcard, whitespace or a character a key refuses"},
      {"hold of an old fingerprint", HoldAskKey("shop", "src1:" + hex), "",
       "delivery: \"src1:" + hex + "\" is not a fingerprint of the new form, src2: and 64 lowercase hex digits"},
      {"restore", RestoreAskKey("oak", "shop", fp), "restore.oak.shop." + hex, ""},
      {"restore checks the node first", RestoreAskKey("o k", "shop.api", fp), "",
       "delivery: the node name \"o k\" holds a dot, a wildcard, whitespace or a character a key refuses"},
      {"backup writes the module", BackupAskKey("oak", "shop.api", fp), "backup.oak.shop=2eapi." + hex, ""},
      {"backup of the module node", BackupAskKey("oak", "node", fp), "",
       "delivery: the module name \"node\" is refused: oak.node is the node's own key"},
      {"record", RecordAskKey("oak", "shop.api", digest), "record.oak.shop=2eapi." + hex, ""},
      {"record of a short digest", RecordAskKey("oak", "shop", "sha256:" + hex.substr(1)), "",
       "delivery: a record ask's composition digest \"sha256:" + hex.substr(1) +
           "\" is not sha256:<64 lowercase hex digits>"},
  };
  for (const auto& c : cases) {
    // Each case fills either want or error, and both are compared, so a refusal must give no key
    // and a success no error.
    EXPECT_EQ(c.key.value_or(""), c.want) << c.name;
    EXPECT_EQ(text(c.key), c.error) << c.name;
  }
}

// Compares whole AskKey values, so a field that the kind does not use must come back empty. The
// merge case also proves unescaping: "=2f" becomes "/" and "=20" a space. Fingerprints and digests
// must return with their prefixes, although the keys hold only the hex.
TEST(AskKeys, EveryKindParsesBack) {
  struct Case {
    std::string key;
    AskKey want;
  };
  // Kind, Group, Hash, Node, Module, FP, Composed.
  const Case cases[] = {
      {"merge.org=2fapp=20x.0123456789ab", {"merge", "org/app x", "0123456789ab", "", "", "", ""}},
      {"hold.shop." + hex, {"hold", "", "", "", "shop", fp, ""}},
      {"restore.oak.shop." + hex, {"restore", "", "", "oak", "shop", fp, ""}},
      {"backup.oak.shop=2eapi." + hex, {"backup", "", "", "oak", "shop.api", fp, ""}},
      {"record.oak.shop=2eapi." + hex, {"record", "", "", "oak", "shop.api", "", digest}},
  };
  for (const auto& c : cases) {
    auto k = ParseAnyAskKey(c.key);
    // The message reads the error only when the assertion fails, which is when there is one.
    ASSERT_TRUE(k.has_value()) << c.key << ": " << k.error().Text();
    EXPECT_EQ(*k, c.want) << c.key;
  }
  // The loop reaches ParseAskKey through ParseAnyAskKey; this calls it directly.
  auto merge = ParseAskKey("merge.g.0123456789ab");
  ASSERT_TRUE(merge.has_value());
  EXPECT_EQ(merge->Group, "g");
}

// The cases cut keys short, add a part, or spoil one part at a time. With "hold.shop.api.<hex>"
// the module ends at the first dot, so the refusal is about "api.<hex>" as a fingerprint. With
// "merge..0123456789ab" the empty group still counts as a part, so the group check refuses it and
// not the check of the form.
TEST(AskKeys, RefusalsNameTheKeyAndKeepTheCause) {
  // One digit short of a digest.
  const std::string hex63 = hex.substr(1);
  struct Case {
    std::string key;
    std::string error;
    std::string cause;  // the wrapped cause's text, when there is one
  };
  const std::string unknownKind = "delivery: \"deploy\" is not a kind of ask, merge, hold, restore, backup or record";
  const Case cases[] = {
      {"hold",
       "delivery: \"hold\" is not an ask key: delivery: \"\" is not a builder build key, <module>.<fingerprint hex>",
       "delivery: \"\" is not a builder build key, <module>.<fingerprint hex>"},
      {"hold.shop.api." + hex,
       "delivery: \"hold.shop.api." + hex + "\" is not an ask key: delivery: \"shop.api." + hex +
           "\" is not a builder build key: delivery: \"api." + hex +
           "\" is not the key part of a fingerprint, 64 lowercase hex digits",
       ""},
      {"merge.g.abc", "delivery: \"merge.g.abc\" is not an ask key: \"abc\" is not 12 hex digits", ""},
      {"merge.g.0123456789AB",
       "delivery: \"merge.g.0123456789AB\" is not an ask key: \"0123456789AB\" is not 12 hex digits", ""},
      {"merge.g.0123456789ab.x", "delivery: \"merge.g.0123456789ab.x\" is not an ask key, merge.<group>.<heads hash>",
       ""},
      {"merge", "delivery: \"merge\" is not an ask key, merge.<group>.<heads hash>", ""},
      {"merge..0123456789ab", "delivery: \"merge..0123456789ab\" is not an ask key: delivery: the group name is empty",
       "delivery: the group name is empty"},
      {"merge.a=zz.0123456789ab",
       "delivery: \"merge.a=zz.0123456789ab\" is not an ask key: delivery: \"a=zz\" holds a malformed escape \"=zz\"",
       "delivery: \"a=zz\" holds a malformed escape \"=zz\""},
      {"restore.oak",
       "delivery: \"restore.oak\" is not an ask key: a restore ask is restore.<node>.<module>.<fingerprint hex>",
       "a restore ask is restore.<node>.<module>.<fingerprint hex>"},
      {"restore.o k.shop." + hex,
       "delivery: \"restore.o k.shop." + hex +
           "\" is not an ask key: delivery: the node name \"o k\" holds a dot, a wildcard, whitespace or a character a "
           "key refuses",
       ""},
      {"backup.oak.node",
       "delivery: \"backup.oak.node\" is not an ask key: a backup ask is backup.<node>.<module>.<fingerprint hex>",
       "a backup ask is backup.<node>.<module>.<fingerprint hex>"},
      {"backup.oak.shop",
       "delivery: \"backup.oak.shop\" is not an ask key: a backup ask is backup.<node>.<module>.<fingerprint hex>", ""},
      {"record.oak.shop",
       "delivery: \"record.oak.shop\" is not an ask key: a record ask is record.<node>.<module>.<digest hex>", ""},
      {"record.oak.node." + hex,
       "delivery: \"record.oak.node." + hex +
           "\" is not an ask key: a record ask is record.<node>.<module>.<digest hex>",
       ""},
      {"record.oak.a.b." + hex,
       "delivery: \"record.oak.a.b." + hex +
           "\" is not an ask key: a record ask is record.<node>.<module>.<digest hex>",
       ""},
      {"record.oak.shop." + hex63,
       "delivery: \"record.oak.shop." + hex63 +
           "\" is not an ask key: delivery: a record ask's composition digest \"sha256:" + hex63 +
           "\" is not sha256:<64 lowercase hex digits>",
       "delivery: a record ask's composition digest \"sha256:" + hex63 + "\" is not sha256:<64 lowercase hex digits>"},
      {"deploy.oak", "delivery: \"deploy.oak\" is not an ask key: " + unknownKind, unknownKind},
      {"",
       "delivery: \"\" is not an ask key: delivery: \"\" is not a kind of ask, merge, hold, restore, backup or record",
       ""},
  };
  for (const auto& c : cases) {
    auto k = ParseAnyAskKey(c.key);
    ASSERT_FALSE(k.has_value()) << c.key;
    EXPECT_EQ(k.error().Text(), c.error) << c.key;
    // An empty cause means that the case does not check it, not that the error has none: the
    // "hold.shop.api" refusal wraps one as well.
    if (!c.cause.empty()) {
      // Stops the test before the next line would follow a null pointer.
      ASSERT_NE(k.error().Cause(), nullptr) << c.key;
      EXPECT_EQ(k.error().Cause()->Text(), c.cause) << c.key;
    }
  }
}

TEST(AskKeys, OnlyMergeNeedsProof) {
  for (std::string_view kind : {"hold", "restore", "backup", "record"}) {
    // The fallback is the opposite of the wanted answer, so an error cannot pass as a right one.
    EXPECT_EQ(AskNeedsProof(kind).value_or(true), false) << kind;
  }
  EXPECT_EQ(AskNeedsProof("merge").value_or(false), true);
  // Kinds are compared exactly, so a capital letter makes an unknown kind.
  EXPECT_EQ(text(AskNeedsProof("Merge")),
            "delivery: \"Merge\" is not a kind of ask, merge, hold, restore, backup or record");
}

// The hash parts were worked out with printf '%s' KEY | sha256sum.
TEST(AskID, ReadableFormAndHash) {
  // The readable part is cut at 51 characters and "hold-shop-" takes 10, which leaves 41 of the
  // hex. "restore-oak-shop-" takes 17 and leaves 34.
  const std::string a41(41, 'a');
  struct Case {
    std::string key;
    std::string id;
  };
  // "_x" and "-x" both read "kx", because "-" first turns into "_" and a leading "_" then into
  // "k"; only the hashes tell them apart.
  const Case cases[] = {
      {"hold.a-b.x", "hold-a_b-x-17d8f5fc786b"},
      {"merge.org=2fapp.0123456789ab", "merge-org_2fapp-0123456789ab-046b01964e6d"},
      {"_x", "kx-a01e47cb4cec"},
      {"-x", "kx-a420962426d7"},
      // Cut to 51 readable bytes; the hash is of the whole key.
      {"hold.shop." + hex, "hold-shop-" + a41 + "-dc100113b99f"},
      {"restore.oak.shop." + hex, "restore-oak-shop-" + std::string(34, 'a') + "-c97df11087f8"},
  };
  for (const auto& c : cases) {
    std::string id = AskID(c.key);
    EXPECT_EQ(id, c.id) << c.key;
    // Ties the form made here to the rule the asks code has for ids.
    EXPECT_TRUE(asks::usableID(id)) << id;
  }
}

// Askings below 2, negative ones included, share the first id. The key has 74 characters, so the
// ".2" or ".5" added behind it falls outside the 51 readable ones and shows only in the hash.
TEST(AskID, AskingsOfOneKey) {
  const std::string key = "hold.shop." + hex;
  const std::string first = AskID(key);
  EXPECT_EQ(AskingID(key, 0), first);
  EXPECT_EQ(AskingID(key, 1), first);
  EXPECT_EQ(AskingID(key, -4), first);
  // key ".2" and key ".5": the same readable start, their own hashes.
  EXPECT_EQ(AskingID(key, 2), "hold-shop-" + std::string(41, 'a') + "-a73fec8a3136");
  EXPECT_EQ(AskingID(key, 5), "hold-shop-" + std::string(41, 'a') + "-42c3c87ea953");
}

}  // namespace
}  // namespace vorl::sdk::delivery
