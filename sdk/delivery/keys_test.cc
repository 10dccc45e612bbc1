/*
 * Tests the key functions, mostly with tables whose rows pair an input with the wanted value or
 * the full error text, where an empty text means success. Reading a result through textOf lets one
 * loop serve good and bad rows. The cases build up from single name parts to whole keys. Wrapped
 * refusals repeat the text of the inner check, so rewording one message breaks rows of several
 * tests, and inputs that are bad in two ways fix which check answers first.
 */
#include "sdk/delivery/keys.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/fmt/fmt.h"

namespace vorl::sdk::delivery {
namespace {

const std::string hex64(64, 'a');
// Built from hex64, which has to stand above it because globals in one file are initialised in
// order. Several tests take it as the well-formed fingerprint.
const std::string fp = "src2:" + hex64;

// "" for success, else the error's text.
template <class T>
std::string textOf(const Result<T>& r) {
  return r ? "" : r.error().Text();
}

TEST(EscapeName, WritesEveryRefusedByteAsLowerHex) {
  struct Case {
    std::string name, written;
  };
  // "=" itself is escaped, or a name holding "=3d" could be read two ways. A two-byte character
  // gives two escapes, and the row with a zero byte passes its length, since a plain literal would
  // end at the zero.
  const std::vector<Case> cases = {
      {"shop.api", "shop=2eapi"},
      {"a=b", "a=3db"},
      {"a b", "a=20b"},
      {"\xc3\xa9", "=c3=a9"},
      {"", ""},
      {"Az09-/_", "Az09-/_"},
      {std::string("\x00\xff", 2), "=00=ff"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeName(c.name), c.written) << c.name;
}

TEST(UnescapeName, ReadsEscapesAndRefusesMalformedParts) {
  struct Case {
    std::string part, name, err;
  };
  // The first bad byte ends the read, so the two-byte character reports its first byte alone. "a="
  // and "a=2" lack digits, while "a=2E" and "a=g0" have two characters there that are not both
  // lower-case hex.
  const std::vector<Case> cases = {
      {"shop=2eapi", "shop.api", ""},
      {"=41", "A", ""},  // an escape need not be necessary
      {"", "", ""},
      {"a=2E", "", R"(delivery: "a=2E" holds a malformed escape "=2E")"},
      {"a=g0", "", R"(delivery: "a=g0" holds a malformed escape "=g0")"},
      {"a=2", "", R"(delivery: "a=2" ends in an incomplete escape)"},
      {"a=", "", R"(delivery: "a=" ends in an incomplete escape)"},
      {"a.b", "", R"(delivery: "a.b" holds '.', which a key part escapes)"},
      {"a b", "", R"(delivery: "a b" holds ' ', which a key part escapes)"},
      {"a'", "", R"(delivery: "a'" holds '\'', which a key part escapes)"},
      {"a\x01", "", R"(delivery: "a\x01" holds '\x01', which a key part escapes)"},
      {"a\x7f", "", R"(delivery: "a\x7f" holds '\x7f', which a key part escapes)"},
      // A byte of a multi-byte character prints as the code point of its value.
      {"\xc3\xa9", "", "delivery: \"\xc3\xa9\" holds '\xc3\x83', which a key part escapes"},
      {"\x80", "", R"(delivery: "\x80" holds '\u0080', which a key part escapes)"},
  };
  for (const auto& c : cases) {
    auto got = UnescapeName(c.part);
    EXPECT_EQ(textOf(got), c.err) << c.part;
    // An EXPECT lets the test run on after a failure, so got is asked again before it is
    // dereferenced.
    if (c.err.empty() && got) {
      EXPECT_EQ(*got, c.name) << c.part;
    }
  }
}

TEST(UnescapeName, InvertsEscapeNameForEveryByte) {
  std::string all;
  // b is an int because an eight-bit counter could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // All 256 values in one string also show that no byte's escape runs into its neighbour's.
  auto back = UnescapeName(EscapeName(all));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, all);
}

TEST(ModuleKeyPart, WritesAndReadsOnlyCanonicalModuleParts) {
  EXPECT_EQ(*moduleKeyPart("shop.api"), "shop=2eapi");
  struct Case {
    std::string module, err;
  };
  const std::string refused =
      " holds a wildcard, whitespace, '=', an empty part between dots or a character a key refuses";
  // Three rows break the same rule, an empty segment, in the middle, at the start and at the end.
  // "a=b" is refused although checkName would take it.
  for (const auto& c : std::vector<Case>{
           {"", "delivery: the module name is empty"},
           {"a..b", "delivery: the module name \"a..b\"" + refused},
           {".a", "delivery: the module name \".a\"" + refused},
           {"a.", "delivery: the module name \"a.\"" + refused},
           {"a=b", "delivery: the module name \"a=b\"" + refused},
           {"a*", "delivery: the module name \"a*\"" + refused},
       }) {
    EXPECT_EQ(textOf(moduleKeyPart(c.module)), c.err) << c.module;
  }

  struct PartCase {
    std::string part, module, err;
  };
  // The refusals come from different steps. The raw dot and the empty part stop at checkName, and
  // "=2E" stops in UnescapeName. The others decode: "=41" to A, which is written back as "A",
  // "a=20b" to "a b" and "a=2e=2eb" to "a..b", neither of them a module name.
  for (const auto& c : std::vector<PartCase>{
           {"shop=2eapi", "shop.api", ""},
           {"=41", "", R"(delivery: the module part "=41" is not a module name as a key writes it)"},
           {"a=20b", "", R"(delivery: the module part "a=20b" is not a module name as a key writes it)"},
           {"a=2e=2eb", "", R"(delivery: the module part "a=2e=2eb" is not a module name as a key writes it)"},
           {"a.b", "",
            R"(delivery: the module name "a.b" holds a dot, a wildcard, whitespace or a character a key refuses)"},
           {"", "", "delivery: the module name is empty"},
           {"a=2E", "", R"(delivery: "a=2E" holds a malformed escape "=2E")"},
       }) {
    auto got = parseModuleKeyPart(c.part);
    EXPECT_EQ(textOf(got), c.err) << c.part;
    if (c.err.empty() && got) {
      EXPECT_EQ(*got, c.module);
    }
  }
}

TEST(CheckName, RefusesEmptyAndKeyBreakingNames) {
  // An "=" is fine in a plain part, as escaped names hold it.
  EXPECT_TRUE(checkName("node", "oak-1/a_b=c"));
  EXPECT_EQ(checkName("part", "").error().Text(), "delivery: the part name is empty");
  // The expected text goes through Quote, since %q prints the newline in "a\n" as an escape.
  for (std::string bad : {"a.b", "a*", "a>", "a b", "a\n"}) {
    EXPECT_EQ(checkName("instance", bad).error().Text(),
              "delivery: the instance name " + platform::fmt::Quote(bad) +
                  " holds a dot, a wildcard, whitespace or a character a key refuses");
  }
}

TEST(HaveKey, ChecksTheNodeFirstThenTheModule) {
  struct Case {
    std::string node, module, key, err;
  };
  // The row with both names bad expects the node's refusal, which fixes the order. Each row also
  // runs through PutKey and WantKey, so their refusals must not differ from HaveKey's.
  for (const auto& c : std::vector<Case>{
           {"oak", "shop.api", "oak.shop=2eapi", ""},
           {"oak", "node", "", R"(delivery: the module name "node" is refused: oak.node is the node's own key)"},
           {"oak", "a..b", "",
            "delivery: the module name \"a..b\" holds a wildcard, whitespace, '=', an empty part between dots or a "
            "character a key refuses"},
           {"o.k", "a..b", "",
            R"(delivery: the node name "o.k" holds a dot, a wildcard, whitespace or a character a key refuses)"},
           {"", "m", "", "delivery: the node name is empty"},
       }) {
    auto got = HaveKey(c.node, c.module);
    EXPECT_EQ(textOf(got), c.err) << c.node << " " << c.module;
    if (c.err.empty() && got) {
      EXPECT_EQ(*got, c.key);
    }
    // A put and a want are kept under the same layout.
    EXPECT_EQ(textOf(PutKey(c.node, c.module)), c.err);
    // A want adds just the prefix: the first row gives "want.oak.shop=2eapi".
    auto want = WantKey(c.node, c.module);
    EXPECT_EQ(textOf(want), c.err);
    if (c.err.empty() && want) {
      EXPECT_EQ(*want, "want." + c.key);
    }
  }
  EXPECT_EQ(*HaveNodeKey("oak"), "oak.node");
  EXPECT_EQ(*WantNodeKey("oak"), "want.oak.node");
  EXPECT_EQ(textOf(WantNodeKey("o k")),
            R"(delivery: the node name "o k" holds a dot, a wildcard, whitespace or a character a key refuses)");
}

TEST(ParseHaveKey, ReadsModuleAndNodeKeys) {
  struct Case {
    std::string key, node, module;
    bool isNode;
    std::string err;
  };
  // ".m" and "oak." do hold a dot, so they pass the cut and fail on the empty name instead; "oak"
  // has no dot and gets the plain shape refusal.
  for (const auto& c : std::vector<Case>{
           {"oak.node", "oak", "", true, ""},
           {"oak.shop=2eapi", "oak", "shop.api", false, ""},
           {"oak", "", "", false, R"(delivery: "oak" is not a have key, <node>.<module>)"},
           {"oak.a.b", "", "", false,
            R"(delivery: "oak.a.b" is not a have key: delivery: the module name "a.b" holds a dot, a wildcard, )"
            R"(whitespace or a character a key refuses)"},
           {".m", "", "", false, R"(delivery: ".m" is not a have key: delivery: the node name is empty)"},
           {"oak.=41", "", "", false,
            R"(delivery: "oak.=41" is not a have key: delivery: the module part "=41" is not a module name as a )"
            R"(key writes it)"},
           {"oak.", "", "", false, R"(delivery: "oak." is not a have key: delivery: the module name is empty)"},
       }) {
    auto got = ParseHaveKey(c.key);
    EXPECT_EQ(textOf(got), c.err) << c.key;
    if (c.err.empty() && got) {
      EXPECT_EQ(got->node, c.node);
      EXPECT_EQ(got->module, c.module);
      EXPECT_EQ(got->isNode, c.isNode);
    }
  }
  // The plain-name refusal stays reachable behind the have-key wrapping.
  auto err = ParseHaveKey("oak.a.b").error();
  // ASSERT, because the next line dereferences the cause and a null one would crash the test.
  ASSERT_NE(err.Cause(), nullptr);
  EXPECT_EQ(err.Cause()->Text(),
            R"(delivery: the module name "a.b" holds a dot, a wildcard, whitespace or a character a key refuses)");
}

TEST(FingerprintKeyPart, TakesOnlyTheNewForm) {
  EXPECT_EQ(*FingerprintKeyPart(fp), hex64);
  EXPECT_EQ(*ParseFingerprintKeyPart(hex64), fp);
  // Each value is one step away from the good form: upper case, a digit short, a digit over,
  // another prefix, no prefix, nothing at all.
  for (std::string bad : {"src2:" + std::string(64, 'A'), "src2:" + std::string(63, 'a'),
                          "src2:" + std::string(65, 'a'), "src1:" + hex64, hex64, std::string()}) {
    EXPECT_EQ(textOf(FingerprintKeyPart(bad)),
              "delivery: " + platform::fmt::Quote(bad) +
                  " is not a fingerprint of the new form, src2: and 64 lowercase hex digits");
  }
  // The whole fingerprint is refused as a key part: with its prefix it has 69 characters, not 64.
  for (std::string bad : {std::string(64, 'A'), std::string(63, 'a'), fp}) {
    EXPECT_EQ(
        textOf(ParseFingerprintKeyPart(bad)),
        "delivery: " + platform::fmt::Quote(bad) + " is not the key part of a fingerprint, 64 lowercase hex digits");
  }
}

TEST(CheckFingerprint, WrapsTheNewFormRefusal) {
  EXPECT_TRUE(checkFingerprint(fp, "a want's fingerprint"));
  auto err = checkFingerprint("src1:" + hex64, "a want's fingerprint").error();
  // "delivery:" appears twice because the inner refusal is printed whole inside the outer one.
  EXPECT_EQ(err.Text(), R"(delivery: a want's fingerprint: delivery: "src1:)" + hex64 +
                            R"(" is not a fingerprint of the new form, src2: and 64 lowercase hex digits)");
  ASSERT_NE(err.Cause(), nullptr);
}

TEST(CheckLevel, TakesUnitAndIntegration) {
  EXPECT_TRUE(checkLevel("unit"));
  EXPECT_TRUE(checkLevel("integration"));
  EXPECT_EQ(checkLevel("Unit").error().Text(), R"(delivery: the level "Unit" is not unit or integration)");
}

TEST(BuilderBuildKey, KeepsTheModuleAsAPlainPart) {
  EXPECT_EQ(*BuilderBuildKey("shop", fp), "shop." + hex64);
  EXPECT_EQ(*HeldKey("shop", fp), "held.shop." + hex64);
  EXPECT_EQ(*ControllerGrantKey("shop", fp), "shop." + hex64);
  // A module with a dot has no such key.
  const std::string dotted =
      R"(delivery: the module name "shop.api" holds a dot, a wildcard, whitespace or a character a key refuses)";
  // HaveKey would escape this dot; these keys refuse it. HeldKey gives the same text because it
  // passes BuilderBuildKey's error through.
  EXPECT_EQ(textOf(BuilderBuildKey("shop.api", fp)), dotted);
  EXPECT_EQ(textOf(HeldKey("shop.api", fp)), dotted);
  EXPECT_EQ(
      textOf(BuilderBuildKey("shop", "src1:" + hex64)),
      R"(delivery: "src1:)" + hex64 + R"(" is not a fingerprint of the new form, src2: and 64 lowercase hex digits)");

  auto parsed = ParseBuilderBuildKey("shop." + hex64);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->module, "shop");
  // The parser puts the prefix back, so the caller gets the whole fingerprint and not just the 64
  // digits the key holds.
  EXPECT_EQ(parsed->fingerprint, fp);
  EXPECT_EQ(textOf(ParseBuilderBuildKey("shop")),
            R"(delivery: "shop" is not a builder build key, <module>.<fingerprint hex>)");
  EXPECT_EQ(textOf(ParseBuilderBuildKey("a b." + hex64)),
            R"(delivery: "a b.)" + hex64 +
                R"(" is not a builder build key: delivery: the module name "a b" holds a dot, a wildcard, )"
                R"(whitespace or a character a key refuses)");
  // The cut falls at the first dot, so shop passes as the module, and "api." plus 64 digits, 68
  // characters, is what fails.
  EXPECT_EQ(textOf(ParseBuilderBuildKey("shop.api." + hex64)),
            R"(delivery: "shop.api.)" + hex64 + R"(" is not a builder build key: delivery: "api.)" + hex64 +
                R"(" is not the key part of a fingerprint, 64 lowercase hex digits)");
}

TEST(BuildKey, NamesTheRequestWhenThereIsNoModule) {
  EXPECT_EQ(BuildKey("", "42"), "req.42");
  EXPECT_EQ(BuildKey("m", "42"), "m.build.42");
}

TEST(CheckDigest, AsksForSha256AndLowerHex) {
  EXPECT_TRUE(checkDigest("sha256:" + hex64, "the digest"));
  // The bare prefix is wrapped in std::string because a braced list in a range-for needs one
  // element type and the others are strings already. It tries zero digits after a good prefix.
  for (std::string bad : {"sha256:" + std::string(63, 'a'), "sha256:" + std::string(64, 'A'), "sha512:" + hex64, hex64,
                          std::string("sha256:")}) {
    EXPECT_EQ(checkDigest(bad, "a want's composition digest").error().Text(),
              "delivery: a want's composition digest " + platform::fmt::Quote(bad) +
                  " is not sha256:<64 lowercase hex digits>");
  }
}

TEST(Patterns, AcceptExactlyTheirForms) {
  struct Case {
    // The patterns tested here share one signature, so a function pointer lets a single table run
    // them all.
    bool (*match)(std::string_view);
    std::string text;
    bool ok;
  };
  // The ask ids are split into head and tail; the compiler joins adjacent literals, so the good
  // ones have 8 + 6 = 14 and 9 + 6 = 15 characters, and the two of wrong length 13 and 16. In
  // "0a1b2z" the z would do in the head but is no hex digit.
  for (const auto& c : std::vector<Case>{
           {hashOK, "0123456789ab", true},
           {hashOK, "0123456789aB", false},
           {hashOK, "0123456789abc", false},
           {askIDOK,
            "lq2x1abc"
            "0a1b2c",
            true},  // 8 base-36 digits
           {askIDOK,
            "lq2x1abcz"
            "0a1b2c",
            true},  // 9
           {askIDOK,
            "lq2x1ab"
            "0a1b2c",
            false},  // 7
           {askIDOK,
            "lq2x1abczz"
            "0a1b2c",
            false},  // 10
           {askIDOK,
            "lq2x1abc"
            "0a1b2z",
            false},
           {askIDOK,
            "LQ2X1ABC"
            "0a1b2c",
            false},
           {askCommitOK, std::string(40, 'f'), true},
           {askCommitOK, std::string(39, 'f'), false},
           {stepIDOK, "a1z", true},
           {stepIDOK, "", false},
           {stepIDOK, "a-1", false},
           {moduleNameOK, "a/b_c-d.e", true},
           {moduleNameOK, "a.b.", false},
           {nameOK, "=", true},
           {nameOK, "", false},
       }) {
    EXPECT_EQ(c.match(c.text), c.ok) << c.text;
  }
  EXPECT_TRUE(checkAskID("lq2x1abc0a1b2c"));
  EXPECT_EQ(checkAskID("nope").error().Text(),
            R"(delivery: "nope" is not an ask id (base-36 milliseconds and six hex digits))");
  EXPECT_TRUE(checkAskLanguage("image"));
  EXPECT_EQ(checkAskLanguage("Go").error().Text(), R"(delivery: the ask language "Go" is not go, node or image)");
}

TEST(ParseWantKey, ReadsOnlyAModuleWant) {
  auto got = ParseWantKey("want.oak.shop=2eapi");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->node, "oak");
  EXPECT_EQ(got->module, "shop.api");
  // Each text misses the form in its own way: the node's own key, another prefix, no module, no
  // prefix, a raw dot in the module.
  for (const std::string& bad :
       std::vector<std::string>{"want.oak.node", "held.shop." + hex64, "want.oak", "oak.shop", "want.oak.a.b"}) {
    auto r = ParseWantKey(bad);
    EXPECT_EQ(textOf(r), "delivery: " + platform::fmt::Quote(bad) + " is not a want key, want.<node>.<module>");
    if (!r) {
      // Unlike ParseHaveKey, this parser gives one flat refusal; a caller looking for the inner
      // reason finds no cause.
      EXPECT_EQ(r.error().Cause(), nullptr) << "the cause is not carried";
    }
  }
}

TEST(ParsePutKey, RefusesTheNodesOwnKey) {
  auto got = ParsePutKey("oak.shop=2eapi");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->node, "oak");
  EXPECT_EQ(got->module, "shop.api");
  EXPECT_EQ(textOf(ParsePutKey("oak.node")), R"(delivery: "oak.node" is a node's own key, and no put)");
  // The refusal talks of a have key because ParsePutKey hands on the error of ParseHaveKey.
  EXPECT_EQ(textOf(ParsePutKey("oak")), R"(delivery: "oak" is not a have key, <node>.<module>)");
}

TEST(CompositionKey, EscapesTheGroupAndChecksTheHeads) {
  // The space becomes =20 and the dot =2e, so the one raw dot left is the separator before the
  // hash.
  EXPECT_EQ(*CompositionKey("team a.b", "0123456789ab"), "team=20a=2eb.0123456789ab");
  EXPECT_EQ(*CheckerVerdictKey("g", "0123456789ab"), "g.0123456789ab");
  EXPECT_EQ(textOf(CompositionKey("", "0123456789ab")), "delivery: the group name is empty");
  EXPECT_EQ(textOf(CompositionKey("g", "0123456789AB")),
            R"(delivery: "0123456789AB" is not a heads hash, 12 lowercase hex digits)");
  EXPECT_EQ(*parseGroupKey("team=20a=2eb"), "team a.b");
  EXPECT_EQ(*parseGroupKey("=41"), "A");  // no canonical form asked of a group
  EXPECT_EQ(textOf(parseGroupKey("")), "delivery: the group name is empty");
}

TEST(PresenceKey, BuildsAndReadsNodeAndPartKeys) {
  EXPECT_EQ(*PresenceNodeKey("oak"), "oak");
  EXPECT_EQ(*PresencePartKey("db", "2"), "part.db.2");
  EXPECT_EQ(textOf(PresencePartKey("db", "")), "delivery: the instance name is empty");

  struct Case {
    std::string key, node, part, instance, err;
  };
  const std::string shape = " is not a presence key, <node> or part.<part>.<instance>";
  // "part" has no dot and is tried as a node. "part.db", "part.db.2.x" and "node.db.2" miss the
  // shape part.<part>.<instance> and get the general text; "part.d b.2" and "part..2" have the
  // shape, so the name check answers and its text is wrapped.
  for (const auto& c : std::vector<Case>{
           {"oak", "oak", "", "", ""},
           {"part.db.2", "", "db", "2", ""},
           {"part", "", "", "",
            R"(delivery: "part" is not a presence key: delivery: the node name "part" is )"
            R"(refused: part.<part>.<instance> is a part's key)"},
           {"part.db", "", "", "", "delivery: \"part.db\"" + shape},
           {"part.db.2.x", "", "", "", "delivery: \"part.db.2.x\"" + shape},
           {"node.db.2", "", "", "", "delivery: \"node.db.2\"" + shape},
           {"part.d b.2", "", "", "",
            R"(delivery: "part.d b.2" is not a presence key: delivery: the part name "d b" holds a dot, a )"
            R"(wildcard, whitespace or a character a key refuses)"},
           {"part..2", "", "", "", R"(delivery: "part..2" is not a presence key: delivery: the part name is empty)"},
           {"o*k", "", "", "",
            R"(delivery: "o*k" is not a presence key: delivery: the node name "o*k" holds a dot, a wildcard, )"
            R"(whitespace or a character a key refuses)"},
       }) {
    auto got = ParsePresenceKey(c.key);
    EXPECT_EQ(textOf(got), c.err) << c.key;
    if (c.err.empty() && got) {
      // A node key leaves part and instance empty, and a part key leaves node empty; comparing all
      // three shows it.
      EXPECT_EQ(got->node, c.node);
      EXPECT_EQ(got->part, c.part);
      EXPECT_EQ(got->instance, c.instance);
    }
  }
}

}  // namespace
}  // namespace vorl::sdk::delivery
