/*
 * Pins down which manifests are accepted, the exact refusal texts, the JSON layout of the record
 * and the bytes that a named tree hashes. The tables pair an input with the error text expected,
 * where an empty text means the input passes. Digests and JSON are compared as literals, so a
 * change of format shows up here even if encoding and decoding still agree with each other.
 */
#include "sdk/delivery/manifest.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/json/codec.h"
#include "sdk/delivery/record_test_util.h"

namespace vorl::sdk::delivery {
namespace {

using testing::errText;

// Serves as a well-formed digest: 64 characters, each a lowercase hex digit.
const std::string hexA(64, 'a');

TEST(Manifest, Check) {
  struct Case {
    std::string module, json, err;
  };
  // The module name is checked before the text, and the encoding before the syntax. A document
  // need not be an object: an array with blanks around it passes.
  const std::vector<Case> cases = {
      {"shop", R"({"name":"shop"})", ""},
      {"shop", " [1, 2] \n", ""},
      {"", "{}", "delivery: the module name is empty"},
      {"shop.api", "{}",
       "delivery: the module name \"shop.api\" holds a dot, a wildcard, whitespace or a character a key refuses"},
      {"shop", "", "delivery: the manifest of shop is empty"},
      {"shop", "{\"name\":\"\xff\"}",
       "delivery: the manifest of shop is not UTF-8 text, which a value cannot hold byte for byte"},
      {"shop", "{\"name\":\"\xed\xa0\x80\"}",  // an encoded surrogate
       "delivery: the manifest of shop is not UTF-8 text, which a value cannot hold byte for byte"},
      {"shop", "{\"name\":\"caf\xc3\xa9\"}", ""},
      {"shop", "{", "delivery: the manifest of shop is not JSON"},
      {"shop", "{} {}", "delivery: the manifest of shop is not JSON"},
      {"shop", "  ", "delivery: the manifest of shop is not JSON"},
  };
  for (const auto& c : cases) {
    // The fields are filled by position: version, module, manifest text.
    Manifest m{1, c.module, c.json};
    EXPECT_EQ(errText(m.check()), c.err) << c.json;
  }
}

TEST(Manifest, JsonLayoutAndDecode) {
  Manifest m{1, "shop", R"({"name":"shop","tags":["<a>"]})"};
  const std::string bytes = platform::json::Marshal(m).value();
  EXPECT_EQ(bytes, R"({"v":1,"module":"shop","manifest":"{\"name\":\"shop\",\"tags\":[\"\u003ca\u003e\"]}"})");
  auto back = DecodeManifest(bytes);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, m);

  // The outer record is sound JSON and only the text inside it is cut off, so the refusal shows
  // that decoding runs check() on the result.
  auto bad = DecodeManifest(R"({"v":1,"module":"shop","manifest":"{\"name\":"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "delivery: the manifest of shop is not JSON");
}

TEST(ManifestsKey, TakesTheBareDigest) {
  EXPECT_EQ(*ManifestsKey(hexA), hexA);
  // One case for each way to miss the form: a prefix, one digit too few, one too many, upper case,
  // a letter beyond f, and nothing at all.
  for (const std::string& digest : {"sha256:" + hexA, std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                                    std::string(64, 'g'), std::string()}) {
    EXPECT_EQ(errText(ManifestsKey(digest)),
              "delivery: \"" + digest + "\" is not a manifest digest, 64 lowercase hex digits");
  }
}

TEST(NamedTree, HashesTheSortedPathLines) {
  // printf 'manifest <64 a>\npath . 1111\npath src/main.go 2222' | sha256sum
  auto tree = NamedTree(hexA, {{"src/main.go", "2222"}, {".", "1111"}});
  ASSERT_TRUE(tree) << tree.error().Text();
  EXPECT_EQ(*tree, "named:8c0f946be8f03f297080a7fcde8f544d744b621d878da302030e95f9a790afe5");

  // Another object or another digest gives another tree.
  EXPECT_NE(*NamedTree(hexA, {{"src/main.go", "2223"}, {".", "1111"}}), *tree);
  EXPECT_NE(*NamedTree(std::string(64, 'b'), {{"src/main.go", "2222"}, {".", "1111"}}), *tree);
}

TEST(NamedTree, Refusals) {
  // The path and object are good here, so the digest alone causes the refusal.
  EXPECT_EQ(errText(NamedTree("sha256:" + hexA, {{"a", "1"}})),
            "delivery: \"sha256:" + hexA + "\" is not a manifest digest, 64 lowercase hex digits");
  EXPECT_EQ(errText(NamedTree(hexA, {})), "delivery: the module names no path, so it has no named tree");
  EXPECT_EQ(errText(NamedTree(hexA, {{"a", ""}})), "delivery: the named path \"a\" has no git object at the commit");
  // Each of these is either outside the directory or a longer spelling of another path. Accepting
  // "./a" beside "a" would let one file have two trees.
  for (std::string path : {"a/../b", "./a", "", "/a", "..", "../a", "a/", "a//b", "a/.", "a/..", "a/./b"}) {
    EXPECT_EQ(errText(NamedTree(hexA, {{path, "1"}})),
              "delivery: the named path \"" + path + "\" is not a clean path inside the module's directory")
        << path;
  }
  // Dots that merely begin a name, and a blank within one, are allowed.
  for (std::string path : {".", "a", "a/b", "..a", "a/..b", "a b"}) {
    EXPECT_TRUE(NamedTree(hexA, {{path, "1"}})) << path;
  }
}

}  // namespace
}  // namespace vorl::sdk::delivery
