/*
 * Pins the triggers and the exact wording of checks that judge one module's manifest by itself:
 * its names, bus use, offers, requirements, claims, contributions, builds, binds and listens. Most
 * tests hand expectOwnProblems a check and a table in which each row pairs a manifest's JSON with
 * the problem texts it must raise; an empty list means the manifest must pass. Where a check also
 * returns a verdict, or a field is set in code, the test parses with manifestOf, calls the check
 * and compares the collected texts itself. The expected texts are whole messages, so rewording a
 * check means rewording its rows here.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sdk/catalogue/own_checks.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// An empty module name is a problem and an empty slug is not, as the second and last rows show.
// "a..b" fails although each of its characters is allowed, so the rule also looks at where the
// dots stand. The slug is still judged after the module name has failed, which is why one manifest
// can give two texts.
TEST(OwnChecks, ModuleNameAndSlug) {
  // The rows are raw strings, so the \t in "Web\t" reaches the JSON parser as an escape and
  // becomes a real tab in the name. The message quotes the name and escapes the tab again, so the
  // expected text holds a backslash and a t.
  expectOwnProblems(
      moduleNameProblems,
      {
          {R"({"module":"web.front-1"})", {}},
          {R"({"module":""})", {R"("" is not a usable module name: lower-case letters, digits, dashes and dots)"}},
          {R"({"module":"Web\t"})",
           {R"("Web\t" is not a usable module name: lower-case letters, digits, dashes and dots)"}},
          {R"({"module":"a..b","slug":"A"})",
           {R"("a..b" is not a usable module name: lower-case letters, digits, dashes and dots)",
            R"("A" is not a usable slug: lower-case letters, digits, dashes and dots)"}},
          {R"({"module":"m","slug":""})", {}},
      });
}

// Both bus checks compare whole names and report per entry, without folding duplicates.
TEST(OwnChecks, BusProtocolAndInstances) {
  const std::string offer =
      "m provides \"amqp\", which is not a provision: the vorl's bus is whatever holds vorl-broker, and a module "
      "provides vorl-bus to be it (dalme/hq ADR 0131)";
  const std::string requirement =
      "m requires \"amqp\", which is not a provision: a module reaches the vorl's bus through the sdk, and depends on "
      "the vorl-broker seat, not on a protocol (dalme/hq ADR 0131)";
  // Three entries give two texts: each "amqp" is reported, and "amqps" between them is left alone
  // because it is a different name, not a prefix match.
  expectOwnProblems(busOfferProblems, {{R"({"module":"m","provides":["amqp","amqps","amqp"]})", {offer, offer}}});
  // The requirement side counts the same way, so the two "amqp" entries around "x" give the same
  // text twice.
  expectOwnProblems(busRequirementProblems,
                    {{R"({"module":"m","requires":["amqp","x","amqp"]})", {requirement, requirement}}});
  expectOwnProblems(
      instancesProblems,
      {
          {R"({"module":"m","instances":"interchangeable"})", {}},
          {R"({"module":"m","instances":"Interchangeable"})",
           {"m says its instances are \"Interchangeable\"; the one word is \"interchangeable\", for a module "
            "that is the same on every machine"}},
      });
}

// A module has a bus account here when it both claims vorl-broker and keeps an own secret named
// "broker"; the last two rows drop one of the two each and expect silence even with state
// declared. The message gathers the offending fields into one text instead of raising one per
// field.
TEST(OwnChecks, BusAccountListsWhatTheAccountIsNotGranted) {
  // An open fragment without braces, so each row can add its own fields after it and close the
  // object itself.
  const std::string account = R"("module":"m","own-secrets":{"broker":"/s/b"},"claims":[{"name":"vorl-broker"}])";
  // With this bundle artifact the first row may declare emits and pass; the second row has no
  // build and finds emits in the list of things not granted.
  const std::string bundle = R"("build":{"artifacts":[{"name":"b","kind":"bundle","from":"."}]})";
  expectOwnProblems(
      busAccountProblems,
      {
          {"{" + account + R"(,"emits":["e"],)" + bundle + "}", {}},
          {"{" + account + R"(,"emits":["e"],"state":["s"]})",
           {"m holds vorl-broker and declares a bus account, which is granted the bus's snapshot API and "
            "nothing else (dalme/hq ADR 0235); its emits, state would be granted nothing"}},
          // Receiving contributions emits the provisioner's events.
          {"{" + account +
               R"(,"receives":{"p":"/r"},"consumes":["a.b"],"uses":["s"],"invokes":["a.t"],)"
               R"("logs":["l"],"reads":["a.s"],"streams":[{"name":"x"}]})",
           {"m holds vorl-broker and declares a bus account, which is granted the bus's snapshot API and "
            "nothing else (dalme/hq ADR 0235); its emits, consumes, uses, invokes, logs, reads, streams would "
            "be granted nothing"}},
          // Without the claim, or without the secret, no bus account.
          {R"({"module":"m","own-secrets":{"broker":"/s/b"},"state":["s"]})", {}},
          {R"({"module":"m","claims":[{"name":"vorl-broker"}],"state":["s"]})", {}},
      });
}

// Covers the parts of an offer other than its credential. A max of 0 with a keeper named sets no
// bound and passes, while -1 and 7 are below the shortest identity of 8, and 8 itself passes. One
// entry can break several rules: max 7 with a blank "in" gives two texts, and so does the name "P"
// at scope "site". A reach of "machine" passes when no scope is given and clashes with scope
// "vorl".
TEST(OwnChecks, OfferNamesIdentitiesScopesAndReach) {
  expectOwnProblems(
      offerProblems,
      {
          {R"({"module":"m","provides":[{"name":"p","identity":{"max":0,"in":"x"}}]})", {}},
          {R"({"module":"m","provides":[{"name":"p","identity":false}]})", {}},
          {R"({"module":"m","provides":[{"name":"p","identity":{"max":7,"in":" "}}]})",
           {"m bounds the identities of p's consumers without saying what keeps them: `in`",
            "m bounds p's consumers' identities at 7 characters, and the shortest the vorl makes is 8"}},
          {R"({"module":"m","provides":[{"name":"p","identity":{"max":-1,"in":"x"}}]})",
           {"m bounds p's consumers' identities at -1 characters, and the shortest the vorl makes is 8"}},
          {R"({"module":"m","provides":[{"name":"p","identity":{"max":8,"in":"x"}}]})", {}},
          {R"({"module":"m","provides":[{"name":"db","scope":"vorl"}]})",
           {"m provides \"db\", which hides which engine it is: a requirement for \"db\" would match any of "
            "them and fail on the first query. Name the engine — postgres-database, mssql-database, "
            "mariadb-database"}},
          {R"({"module":"m","provides":[{"name":"P","scope":"site"}]})",
           {R"("P" is not a usable name to provide)",
            R"(m provides "P" at scope "site"; a provision is "node" or "vorl")"}},
          {R"({"module":"m","provides":[{"name":"p","reach":"machine"}]})", {}},
          {R"({"module":"m","provides":[{"name":"p","reach":"machine","scope":"vorl"}]})",
           {"m provides \"p\" at scope \"vorl\" with the machine's reach; a provision usable only on its own "
            "machine is node-scoped (dalme/hq ADR 0208)"}},
          {R"({"module":"m","provides":[{"name":"p","reach":"lan"}]})",
           {R"(m provides "p" with reach "lan"; a provision's reach is "machine" or nothing)"}},
          {R"({"module":"m","provides":["m"]})", {"m provides its own name already; listing it says nothing"}},
      });
}

// Several rows break more than one rule and still expect a single text, which fixes the order of
// the rules. An outside credential with both an own secret and a tool is reported for the own
// secret; the tool is named only when it stands alone. An unknown issuer such as "vendor" is
// reported before its own secret is looked at.
TEST(OwnChecks, OfferCredentialRaisesTheFirstRuleThatApplies) {
  // Two own secrets for the rows to point at: "taken" says how the module takes it, and "loose" is
  // a bare path that does not. Only the first can serve as a credential every consumer receives.
  const std::string secrets = R"(,"own-secrets":{"taken":{"path":"/s/t","taken":"applied"},"loose":"/s/l"})";
  // Wraps one credential object in a full manifest, so a row shows just the part that varies. It
  // holds secrets by reference and must not outlive this test body.
  auto offering = [&secrets](std::string credential) {
    return R"({"module":"m","provides":[{"name":"p","credential":)" + credential + "}]" + secrets + "}";
  };
  // A missing issuer leads to different texts depending on the rest: with only a tool it is
  // reported as an issuer of "", with an own secret the secret's rules apply, and an empty object
  // is told that it names no own secret.
  expectOwnProblems(
      offerProblems,
      {
          {offering(R"({"issued-by":"outside"})"), {}},
          {offering(R"({"issued-by":"outside","own":"taken","tool":"t"})"),
           {"m provides \"p\" with a credential issued outside the vorl and names its own secret \"taken\" too; a "
            "person gives the value with `secret accept`, so the offer names no own secret (ADR 0337)"}},
          {offering(R"({"issued-by":"outside","tool":"t"})"),
           {"m provides \"p\" with a credential issued outside the vorl and names the tool \"t\"; only a person gives "
            "it, so the offer names no tool (ADR 0337)"}},
          {offering(R"({"issued-by":"software","own":"taken"})"),
           {"m provides \"p\" with a credential its software issues and names its own secret \"taken\" too; the "
            "software's value is the one, so the offer names no own secret (ADR 0305)"}},
          {offering(R"({"issued-by":"software","tool":" "})"),
           {"m provides \"p\" with a credential its software issues and names no tool that answers it: \"tool\": "
            "\"<its tool>\" (ADR 0305)"}},
          {offering(R"({"issued-by":"software","tool":"t"})"), {}},
          {offering(R"({"tool":"t"})"),
           {"m provides \"p\" with a credential issued by \"\"; the issuers an offer may name are \"software\" and "
            "\"outside\" (ADR 0305, ADR 0337)"}},
          {offering(R"({"issued-by":"vendor","own":"taken"})"),
           {"m provides \"p\" with a credential issued by \"vendor\"; the issuers an offer may name are \"software\" "
            "and \"outside\" (ADR 0305, ADR 0337)"}},
          {offering(R"({"own":"none"})"),
           {"m provides \"p\" with its own secret \"none\" as the credential, and declares no such secret"}},
          {offering(R"({"own":"loose"})"),
           {"m provides \"p\" with its own secret \"loose\" as the credential every consumer receives, so the secret "
            "must say how the module takes it: \"taken\": \"at-start\" or \"applied\" (ADR 0158)"}},
          {offering(R"({"own":"taken"})"), {}},
          {offering(R"({})"), {"m provides \"p\" with a credential that names no own secret"}},
      });
}

TEST(OwnChecks, RequirementsAndClaims) {
  // "a" passes, "B" fails the name rule for its capital, and "m" is a usable name but is the
  // module itself.
  expectOwnProblems(requirementProblems, {{R"({"module":"m","requires":["a","B","m"]})",
                                           {R"("B" is not a usable name to require)", "m requires itself"}}});
  // One row for claimRuleProblems, which both collects texts and returns a verdict, so the shared
  // table of JSON and texts is not enough.
  struct ClaimCase {
    std::string claims;
    Texts problems;
    // The value the check must return: true in the row without problems, false in the rows with
    // one or more.
    bool wellFormed;
  };
  // A claim may leave its scope out, as "t" does. "Node" fails where "node" is meant, because
  // scopes are compared with case, and the bad scope does not stop the next claim, "S t", from
  // being judged.
  const std::vector<ClaimCase> cases = {
      {R"([{"name":"s","scope":"vorl"},{"name":"t"},{"name":"u","scope":"site"}])", {}, true},
      {R"([{"name":"s","scope":"machine"}])",
       {R"(m claims s at scope "machine"; a claim is held per node, per site or per vorl)"},
       false},
      {R"([{"name":"s","scope":"Node"},{"name":"S t"}])",
       {R"(m claims s at scope "Node"; a claim is held per node, per site or per vorl)",
        R"("S t" is not a usable claim name)"},
       false},
  };
  for (const ClaimCase& c : cases) {
    // Prints the row's claims with a failure, since the expectations below look the same for each
    // row.
    SCOPED_TRACE(c.claims);
    // Fresh for each row, so texts from one row cannot count towards the next.
    Texts found;
    EXPECT_EQ(claimRuleProblems(manifestOf(R"({"module":"m","claims":)" + c.claims + "}"), found), c.wellFormed);
    EXPECT_EQ(found, c.problems);
  }
}

TEST(OwnChecks, ComputedResourcesAndContributions) {
  Manifest m = manifestOf(R"({"module":"m","computed":"gen","resources":[{"id":"a","type":"file"}],
                              "contributes":{"Bad":{"x":1},"empty":{},"fine":{"x":1}}})");
  // Sets the named contributions in code. "none" has no entries at all and is reported as a whole;
  // under "many", "ok" passes, "Up" fails the name rule and "hollow" is reported for being empty.
  m.ContributesMany = {
      {"none", {}},
      {"many", {{"ok", {{"x", json::Any::Bool(true)}}}, {"Up", {{"x", json::Any::Bool(true)}}}, {"hollow", {}}}}};
  Texts found;
  contributionProblems(m, found);
  // Makes the comparison independent of the order in which the check reports. The expected texts
  // below must therefore stay in byte order, where a leading quote sorts before the letter m.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Texts{
                       R"("Bad" is not a usable name to contribute to)",
                       R"(m contributes nothing to "empty"; if it only needs one, require it)",
                       R"(m contributes nothing to "many" under "hollow")",
                       R"(m contributes nothing to "none"; if it only needs one, require it)",
                       R"(m contributes to "many" under "Up", which is not a usable name)",
                       R"(m has resources of its own and says they are computed by "gen"; it is one or the other)",
                   }));
}

// A module provides its own name without listing it, and both halves of this test lean on that.
TEST(OwnChecks, BundlesTheArtifactStoreAndServedProvisions) {
  const std::string store =
      "artifact-store provides \"artifact-store\" and also builds 2 artifact(s), which cannot both be true: building "
      "publishes to the artifact store, so this asks the vorl to put an artifact into the thing that artifact is "
      "needed to create. A module that provides the store names its image instead. One that wants more beside it — "
      "an interface, a tool server — is a second module, mirrored in the ordinary way once this one is running";
  const std::string build = R"("build":{"artifacts":[{"name":"a","kind":"image","from":"."},)"
                            R"({"name":"b","kind":"image","from":"."}]})";
  // With the name alone the store text comes once; listing "artifact-store" in provides as well
  // makes it come twice, and without a build it does not come. In the last row "p" is provided and
  // "m" is the module's own name, so only "q" is served without being provided.
  expectOwnProblems(buildAndServedProblems,
                    {
                        {R"({"module":"artifact-store",)" + build + "}", {store}},
                        {R"({"module":"artifact-store","provides":["artifact-store"],)" + build + "}", {store, store}},
                        {R"({"module":"artifact-store","provides":["artifact-store"]})", {}},
                        {R"({"module":"m","bundles":[{"name":"b","source":"s","digest":"d"}],"build":{}})",
                         {"m writes `bundles` beside its build. The vorl derives that from what the build produced; a "
                          "manifest states `build.artifacts` and nothing about what came out"}},
                        {R"({"module":"m","provides":["p"],"serves":{"p":{},"m":{},"q":{}}})",
                         {R"(m serves "q" to whoever requires it, and does not provide it)"}},
                    });
}

// A bind is accepted for something the module requires, like "db", or contributes to, like
// "route"; "other" is neither and its path is relative, so it gives two texts. Ports are accepted
// up to 65535, and 65536 is printed as written, so it has not wrapped to 0 on the way. A missing
// "from" and an unknown one are worded differently, while a missing protocol raises nothing.
TEST(OwnChecks, BindsFilteringAndListens) {
  expectOwnProblems(
      bindsAndListensProblems,
      {
          {R"({"module":"m","requires":["db"],"contributes":{"route":{"x":1}},
                      "binds":{"db":"${dir:data}/db","route":"/r","other":"rel"}})",
           {R"(m binds "other" at "rel", which is neither an absolute path nor a placed one)",
            R"(m binds "other" and does not require it)"}},
          {R"({"module":"m","filtering":{"into":" "}})",
           {"m asks for the computed rule set and does not say where to put it"}},
          {R"({"module":"m","listens":[{"port":65535,"from":"vorl","protocol":"udp"}]})", {}},
          {R"({"module":"m","listens":[{"port":0,"protocol":"sctp"}]})",
           {"m listens on port 0, which is not a port",
            R"(m listens on 0 and does not say from where; it is "vorl", "anywhere", "machine" or "local-network")",
            R"(m listens on 0 over "sctp", which is tcp or udp)"}},
          {R"({"module":"m","listens":[{"port":65536,"from":"lan"}]})",
           {"m listens on port 65536, which is not a port",
            R"(m listens on 65536 from "lan"; it is "vorl", "anywhere", "machine" or "local-network")"}},
      });
}

}  // namespace
}  // namespace vorl::sdk::catalogue
