// The small questions the checks ask of a manifest: placed paths, template
// use and the events it emits.
#include <gtest/gtest.h>

#include "sdk/catalogue/document/events_logs.h"
#include "sdk/catalogue/machine/directories.h"
#include "sdk/catalogue/machine/templates.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// In the refused list, a reference with a capital, with an empty name or further into the path
// does not count, and a leading blank is not trimmed away.
TEST(PlacedOrAbsolute, AbsoluteOrBeginningWithADirectoryReference) {
  for (const char* path : {"/x", "/", "${dir:data}/x", "${dir:data}", "${dir:${dir:a}"}) {
    EXPECT_TRUE(placedOrAbsolute(path)) << path;
  }
  for (const char* path : {"", "data/x", "${dir:Data}/x", "${dir:}/x", "x/${dir:data}", "${access:a}/x", " /x"}) {
    EXPECT_FALSE(placedOrAbsolute(path)) << path;
  }
}

// The presence of the member decides, not its value, so "template":null on a resource counts.
TEST(Templated, ATemplateMemberOfAnyValueOrAnItemsTemplate) {
  EXPECT_FALSE(Templated(manifestOf(R"({"module":"m","resources":[{"id":"f"}],"items":[{"collection":"c"}]})")));
  EXPECT_TRUE(Templated(manifestOf(R"({"module":"m","resources":[{"id":"f"},{"id":"g","template":null}]})")));
  EXPECT_TRUE(Templated(manifestOf(R"({"module":"m","items":[{"collection":"c","template":"files/a"}]})")));
}

// The declared events keep their order and are not sorted. An event the module already emits is
// not added again: "provisioner.failing" stays first and only the two others are appended.
TEST(EmitsAll, ProvisionerEventsJoinOnlyWhenTheModuleReceives) {
  EXPECT_EQ(EmitsAll(manifestOf(R"({"module":"m","emits":["b","a"]})")), (Texts{"b", "a"}));
  EXPECT_EQ(EmitsAll(manifestOf(R"({"module":"m","emits":["provisioner.failing","a"],"receives":{"p":"/x"}})")),
            (Texts{"provisioner.failing", "a", "provisioner.recovered", "provisioner.retirement"}));
}

}  // namespace
}  // namespace vorl::sdk::catalogue
