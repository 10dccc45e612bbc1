#include "sdk/catalogue/tables/words.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vorl::sdk::catalogue {
namespace {

TEST(OperatorsWord, TheLastWordOrTheLastTwoDecide) {
  struct Case {
    std::string key;
    std::string word;
  };
  const std::vector<Case> cases = {
      {"admin-password", "password"},
      {"admin_passwords", "password"},
      {"password-file", "password-file"},
      {"ssl.cert.file", "cert-file"},
      {"tls-key-path", "key-path"},
      {"smtp-relays", "smtp-relay"},
      {"user.names", "user-name"},
      {"proxies", "proxy"},
      {"hosts", "host"},
      {"upstream-proxies", "proxy"},
      {"client-id", "client-id"},
      {"domain", "domain"},
      // A run of separators counts as one, and empty words are dropped.
      {"--db__.host.", "host"},
      // A word earlier in the key never decides.
      {"password-length", ""},
      {"host-count", ""},
      {"log-level", ""},
      // A first word of an amount or a switch clears the key; alone it is
      // just no operator's word.
      {"max-password", ""},
      {"show-token", ""},
      {"enable-admin", ""},
      {"count", ""},
      // "file" after a word of no operator is nothing.
      {"log-file", ""},
      {"", ""},
      {"-._", ""},
      // Plural rules: "ies" only where the singular in "y" is an own word.
      {"bodies", ""},
      // Only one final "s" goes.
      {"passwordss", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(operatorsWord(c.key), c.word);
  }
}

TEST(UsableSettingKey, KeepsToThePlaceholdersKeyGrammar) {
  for (const char* key : {"a", "0", "log-level", "a.b_c-1"}) EXPECT_TRUE(usableSettingKey(key)) << key;
  for (const char* key : {"", "Port", "-a", "_a", "a b", "a}", "a}${setting:b", "ü"}) {
    EXPECT_FALSE(usableSettingKey(key)) << key;
  }
}

}  // namespace
}  // namespace vorl::sdk::catalogue
