/*
 * Pins the exact wording, order and precedence of a module's policy problems and of its derived
 * upgrade policy. Each case starts as manifest JSON that read turns into a Manifest, so the cases
 * also depend on how the reader treats blank, empty and absent members. The three problem families
 * share one table loop that compares whole lists. The derived policy has its own table, because
 * its answer is a policy with its origin and reason.
 */
#include "sdk/catalogue/document/policies.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sdk/catalogue/document/document.h"

namespace vorl::sdk::catalogue {
namespace {

// The unknown-field check catches a misspelled member in a test text, which would otherwise leave
// its field unset and could let a case pass for the wrong reason. Both checks are non-fatal, so
// the caller's own expectation still runs after a failure.
Manifest read(std::string_view doc) {
  Manifest m;
  Status st = readManifest(doc, m);
  EXPECT_TRUE(st) << doc << ": " << (st ? "" : st.error().Text());
  EXPECT_EQ(m.UnknownField(), "") << doc;
  return m;
}

// An empty want means the manifest must give no problem at all.
struct Problems {
  std::string doc;
  Texts want;
};

// The lists are compared whole, so a missing, extra or reordered problem fails the case. The trace
// prints the manifest text, as the loop gives the cases no names.
void expectProblems(const std::vector<Problems>& cases, Texts (*family)(const Manifest&)) {
  for (const Problems& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(family(read(c.doc)), c.want);
  }
}

// The word is judged before the reason, and a refused word hides a missing reason: the policies ""
// and " roll" have no why, yet give one problem each. Neither case nor spaces are forgiven. For a
// known word other than "roll", a why of blanks such as " \t " counts as none.
TEST(UpgradePolicy, ProblemsNameThePolicyWordAsWritten) {
  const std::string saysWhy =
      " says why: a module that does not roll out one machine first names the reason a person reads";
  expectProblems(
      {
          {R"({"module":"m"})", {}},
          {R"({"module":"m","upgrade":{"policy":"roll"}})", {}},
          {R"({"module":"m","upgrade":{"policy":"record","why":"a person checks the schema"}})", {}},
          {R"({"module":"m","upgrade":{"policy":"together","why":" \t "}})", {R"(upgrade "together")" + saysWhy}},
          {R"({"module":"m","upgrade":{"policy":"record"}})", {R"(upgrade "record")" + saysWhy}},
          {R"({"module":"m","upgrade":{"policy":"Together","why":"w"}})",
           {R"(upgrade is "roll", "together" or "record", not "Together")"}},
          {R"({"module":"m","upgrade":{"policy":""}})", {R"(upgrade is "roll", "together" or "record", not "")"}},
          {R"({"module":"m","upgrade":{"policy":" roll"}})",
           {R"(upgrade is "roll", "together" or "record", not " roll")"}},
      },
      upgradeProblems);
}

// Unlike the upgrade family, both faults are reported together: "loud" without a why gives the
// severity's problem and then the missing reason. A declared severity needs a reason even when it
// is only "warning".
TEST(UnhealthyPolicy, ProblemsComeSeverityFirst) {
  const std::string saysWhy =
      "unhealthy says why: a module that declares how loud its failure is names what people lose while it is broken";
  expectProblems(
      {
          {R"({"module":"m"})", {}},
          {R"({"module":"m","unhealthy":{"severity":"warning","why":"reports wait"}})", {}},
          {R"({"module":"m","unhealthy":{"severity":"loud"}})",
           {R"(unhealthy is "urgent" or "warning", not "loud")", saysWhy}},
          {R"({"module":"m","unhealthy":{"severity":"urgent","why":"  "}})", {saysWhy}},
      },
      unhealthyProblems);

  // The urgent query looks at the severity alone: "Urgent" fails on its capital letter, while
  // "urgent" without a why still counts, although unhealthyProblems would complain about it.
  EXPECT_FALSE(UnhealthyIsUrgent(read(R"({"module":"m"})")));
  EXPECT_FALSE(UnhealthyIsUrgent(read(R"({"module":"m","unhealthy":{"severity":"Urgent","why":"w"}})")));
  EXPECT_TRUE(UnhealthyIsUrgent(read(R"({"module":"m","unhealthy":{"severity":"urgent"}})")));
}

// The two checks are independent, so a blank zone name with a wrong listen gives both problems,
// and the second quotes the blank name as written. Listen names are matched by case: "DNS" does
// not find "dns".
TEST(ZonePolicy, ProblemsNameTheZoneAndItsListen) {
  const std::string listens = R"("listens":[{"name":"dns","port":53,"from":"anywhere"}])";
  expectProblems(
      {
          {R"({"module":"m"})", {}},
          {R"({"module":"m",)" + listens + R"(,"zone":{"name":"home.arpa","listen":"dns"}})", {}},
          {R"({"module":"m",)" + listens + R"(,"zone":{"name":" ","listen":"web"}})",
           {"m declares a zone with no name",
            R"(m declares zone " " answered by listen "web", and has no listen of that name)"}},
          {R"({"module":"m",)" + listens + R"(,"zone":{"name":"home.arpa","listen":"DNS"}})",
           {R"(m declares zone "home.arpa" answered by listen "DNS", and has no listen of that name)"}},
          // An unnamed listen is never the one a zone names.
          {R"({"module":"m","listens":[{"port":53,"from":"anywhere"}],"zone":{"name":"z","listen":""}})",
           {R"(m declares zone "z" answered by listen "", and has no listen of that name)"}},
      },
      zoneProblems);
}

TEST(DerivedUpgrade, TheFirstRuleThatAppliesDecides) {
  const std::string busWhy =
      "the bus is replaced only as a planned step a person starts (`bus upgrade`): its streams are snapshotted "
      "first and checked after";
  // Only the part in brackets differs between the kinds of data, so each case passes just the id
  // or the phrase that stands there.
  auto dataWhy = [](const std::string& what) {
    return "it keeps irreplaceable data (" + what +
           "): a rollback cannot undo what a new build does to it, so a person takes each build, after a backup";
  };
  const std::string item = R"({"id":"db","path":"${dir:data}","class":"irreplaceable"})";
  struct Case {
    std::string doc;
    DerivedUpgradePolicy want;
  };
  // Each case sets a higher rule against a lower one where it can: the bus's provider declares
  // "roll" and still gets "record", and "together" beats an irreplaceable item. An empty policy
  // word counts as undeclared here, so the item "db" decides. A cache item before "db" is passed
  // over.
  const std::vector<Case> cases = {
      {R"({"module":"m"})", {"roll", "default", ""}},
      {R"({"module":"m","data":{"own":[{"id":"c","path":"${dir:c}","class":"cache"}]}})", {"roll", "default", ""}},
      // The bus's provider records, whatever it declares.
      {R"({"module":"bus","provides":[{"name":"vorl-bus","scope":"vorl"}],"upgrade":{"policy":"roll"}})",
       {"record", "the bus", busWhy}},
      // A declared policy goes before irreplaceable data, its words as declared.
      {R"({"module":"m","upgrade":{"policy":"together","why":"the pair moves at once"},"data":{"own":[)" + item + "]}}",
       {"together", "module", "the pair moves at once"}},
      {R"({"module":"m","upgrade":{"policy":""},"data":{"own":[)" + item + "]}}",
       {"record", "irreplaceable data", dataWhy("db")}},
      {R"({"module":"m","data":{"own":[{"id":"tmp","path":"${dir:t}","class":"cache"},)" + item + "]}}",
       {"record", "irreplaceable data", dataWhy("db")}},
      {R"({"module":"m","data":{"consumers":{"api":{"class":"irreplaceable"}}}})",
       {"record", "irreplaceable data", dataWhy("its consumers' api")}},
      {R"({"module":"m","data":{"kept-by":{"postgres":{"class":"irreplaceable"}}}})",
       {"record", "irreplaceable data", dataWhy("what it keeps with postgres")}},
      // The first irreplaceable own item decides, even without an id.
      {R"({"module":"m","data":{"own":[{"path":"${dir:x}","class":"irreplaceable"}],)"
       R"("consumers":{"api":{"class":"irreplaceable"}}}})",
       {"roll", "default", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(DerivedUpgrade(read(c.doc)), c.want);
  }
}

// The bare-name form of an offer counts too. A longer name that merely starts with "vorl-bus" does
// not, nor does requiring the bus.
TEST(ProvidesBus, AnyOfferNamedTheBusWhateverItsScope) {
  EXPECT_TRUE(ProvidesBus(read(R"({"module":"m","provides":["api","vorl-bus"]})")));
  EXPECT_FALSE(ProvidesBus(read(R"({"module":"m","provides":["vorl-bus-proxy"],"requires":["vorl-bus"]})")));
  EXPECT_FALSE(hasListen(read(R"({"module":"m","listens":[{"port":1,"from":"vorl"}]})"), ""));
}

}  // namespace
}  // namespace vorl::sdk::catalogue
