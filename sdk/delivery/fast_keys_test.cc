// The fast keys against the plain key functions, over random names that
// mix the bytes a key part takes as it is, those a module name's part must
// escape, and those no key takes.
#include "sdk/delivery/fast_keys.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "sdk/delivery/controller.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery {
namespace {

class Names {
 public:
  explicit Names(uint32_t seed) : rnd_(seed) {}

  std::string name() {
    static const std::string bytes = "abcXYZ019-/_=..  *>\t\xc3\xa9%~";
    std::string out;
    const size_t n = pick(7);
    for (size_t i = 0; i < n; ++i) out += bytes[pick(bytes.size())];
    // Mostly names a key takes, so that the keys are made and compared.
    if (pick(3) != 0) std::erase_if(out, [](char c) { return !nameOK(std::string_view(&c, 1)) && c != '.'; });
    return pick(20) == 0 ? "node" : out;
  }
  std::string fingerprint() {
    static const std::vector<std::string> fps = {"src2:" + std::string(64, 'a'), "src2:" + std::string(64, 'b'),
                                                 "src1:abc", ""};
    return fps[pick(fps.size())];
  }
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rnd_); }

 private:
  std::mt19937 rnd_;
};

TEST(FastKeys, MakeAndReadWhatThePlainKeyFunctionsDo) {
  size_t made = 0, refused = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    Names names(seed);
    const std::string module = names.name();
    ComposedKeys composed(module);
    std::string own = "kept from before";
    for (int i = 0; i < 30; ++i) {
      const std::string node = names.name(), fp = names.fingerprint();
      SCOPED_TRACE("module \"" + module + "\", node \"" + node + "\", fp \"" + fp + "\"");

      Result<std::string> plain = ComposedKey(node, module, fp);
      const std::string* fast = composed.of(node, fp);
      ASSERT_EQ(fast != nullptr, plain.has_value());
      if (fast != nullptr) {
        EXPECT_EQ(*fast, *plain);
      }
      (plain ? made : refused)++;

      Result<std::string> ownPlain = WantNodeKey(node);
      const std::string before = own;
      ASSERT_EQ(WantNodeKeyInto(own, node), ownPlain.has_value());
      EXPECT_EQ(own, ownPlain ? *ownPlain : before);

      Result<std::string> held = HeldKey(module, fp);
      const std::string heldKey = held ? *held : std::string(HeldKeyHead) + module + "." + fp;
      Result<ModuleFingerprint> back = ParseHeldKey(heldKey);
      Result<ModuleFingerprint> plainBack = ParseBuilderBuildKey(std::string_view(heldKey).substr(HeldKeyHead.size()));
      ASSERT_EQ(back.has_value(), plainBack.has_value());
      if (held) {
        ASSERT_TRUE(back) << back.error().Text();
        EXPECT_EQ(back->module, module);
        EXPECT_EQ(back->fingerprint, fp);
      }
      EXPECT_TRUE(IsHeldKey(heldKey));
      EXPECT_FALSE(ParseHeldKey(node + "." + module));
    }
  }
  // The names made both kinds often.
  EXPECT_GT(made, 500u);
  EXPECT_GT(refused, 500u);
}

}  // namespace
}  // namespace vorl::sdk::delivery
