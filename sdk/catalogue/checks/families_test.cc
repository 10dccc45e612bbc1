#include "sdk/catalogue/checks/families.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace vorl::sdk::catalogue {
namespace {

// The names of the definitions families.cc marks provisional, in the order
// written: the word before the "(" of the line after each mark.
Texts markedProvisional() {
  std::ifstream in(std::string(VORL_CHECKS_DIR) + "/families.cc");
  EXPECT_TRUE(in) << "families.cc cannot be read";
  Texts names;
  bool marked = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "// provisional") {
      marked = true;
      continue;
    }
    if (!marked) continue;
    marked = false;
    const size_t open = line.find('(');
    const size_t start = line.rfind(' ', open);
    names.push_back(line.substr(start + 1, open - start - 1));
  }
  return names;
}

// A family built moves its definition out of families.cc, with its name out
// of the list: the list names the stubs left, no more and no fewer.
TEST(ProvisionalFamilies, NameExactlyTheStubsLeft) {
  const Texts stubs = markedProvisional();
  EXPECT_FALSE(stubs.empty());
  EXPECT_EQ(provisionalFamilies(), stubs);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
