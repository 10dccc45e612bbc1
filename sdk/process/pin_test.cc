/*
 * Drives the pin's comparison directly through Check, so no TLS handshake is needed. One computed
 * digest yields the accepted pin and an upper-case variant, and refusals are compared by their
 * full text, which fixes both the exact match and how fingerprints are shortened.
 */
#include "sdk/process/pin.h"

#include <gtest/gtest.h>

#include "platform/crypto/crypto.h"

namespace vorl::sdk::process {
namespace {

TEST(Pin, ChecksTheLeafByteForByte) {
  const std::string der = "pretend DER bytes of a leaf";
  const std::string hex = platform::crypto::Sha256Hex(der);
  const std::string right = "sha256:" + hex;
  std::string upper = right;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper-casing changed the prefix as well; putting its 7 characters back leaves the hex digits
  // as the only difference.
  upper.replace(0, 7, "sha256:");
  const std::string shown = "sha256:" + hex.substr(0, 16);  // 23 characters of the computed value

  struct Case {
    const char* name;
    std::string fingerprint;
    std::string want;  // empty: accepted
  };
  // The message shows at most 23 code points: "sha256:" takes 7, leaving room for 16 of the
  // two-byte é, where a cut at 23 bytes would keep only 8.
  const Case cases[] = {
      {"the right pin", right, ""},
      {"upper-case digits", upper,
       "the bus presented a certificate this vorl does not know (" + shown + "…), expected " + upper.substr(0, 23) +
           "…"},
      {"shorter than 23 characters: shown whole", "sha256:12",
       "the bus presented a certificate this vorl does not know (" + shown + "…), expected sha256:12…"},
      {"blanks", "   ", "the bus presented a certificate this vorl does not know (" + shown + "…), expected    …"},
      {"cut by characters, not bytes", "sha256:ééééééééééééééééééééé",
       "the bus presented a certificate this vorl does not know (" + shown + "…), expected sha256:éééééééééééééééé…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status st = PinnedToFingerprint(c.fingerprint).Check(der);
    if (c.want.empty()) {
      EXPECT_TRUE(st) << st.error().Text();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.want);
    }
  }
  // Even the right pin is refused when there is no certificate to compare.
  Status none = PinnedToFingerprint(right).Check(std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "the bus presented no certificate");
}

}  // namespace
}  // namespace vorl::sdk::process
