/*
 * Checks both directions of an offer's JSON form and the answers of the manifest queries built on
 * offers. The Offer tests decode small documents, compare the result or the whole refusal message,
 * and encode back to text. The Offers tests decode a manifest with manifestOf and compare each
 * query's answer with a table of expected values. Most tests are table driven: a row holds the
 * input and the wanted result, and SCOPED_TRACE puts the row's text or name into a failure
 * message. Tests share no state, so they can run in any order.
 */
#include "sdk/catalogue/document/offers.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/tables/vocabulary.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// Builds the offer that a bare string must decode to: the name set and every other member at its
// default. Comparing a decoded offer with it therefore also proves that no scope, credential or
// identity was set along the way.
Offer named(std::string name) {
  Offer o;
  o.Name = std::move(name);
  return o;
}

// An offer shrinks to a plain string when the name is its one set member; a single other set
// member keeps the object form. Optional members count as set by presence, not by value, which is
// why false and {} survive while a null is dropped.
TEST(Offer, ReadsBothFormsAndWritesTheShortOneWhenNothingElseIsSet) {
  struct Case {
    std::string doc;
    // The exact text expected back, so member order and omitted members are checked as well as
    // values.
    std::string written;
  };
  const std::vector<Case> cases = {
      {R"("db")", R"("db")"},
      // null is a text like any other: the empty name.
      {"null", R"("")"},
      {R"({"name":"db"})", R"("db")"},
      {R"({"name":"db","identity":null,"credential":null})", R"("db")"},
      // Absent differs from false: false alone keeps the object.
      {R"({"name":"db","keeps-consumer-data":false})", R"({"name":"db","keeps-consumer-data":false})"},
      {R"({"name":"db","scope":"vorl"})", R"({"name":"db","scope":"vorl"})"},
      {R"({"name":"db","reach":"machine"})", R"({"name":"db","reach":"machine"})"},
      {R"({"name":"db","answered-by":"helper"})", R"({"name":"db","answered-by":"helper"})"},
      // A credential keeps its set members, in the order own, issued-by, tool;
      // an empty one is still a credential.
      {R"({"name":"db","credential":{"tool":"issue","issued-by":"software"}})",
       R"({"name":"db","credential":{"issued-by":"software","tool":"issue"}})"},
      {R"({"name":"db","credential":{}})", R"({"name":"db","credential":{}})"},
      {R"({"name":"db","identity":false})", R"({"name":"db","identity":false})"},
      // An identity of max 0 and an empty in has no maximum; "in" is always
      // written.
      {R"({"name":"db","identity":{"max":0,"in":""}})", R"({"name":"db","identity":{"in":""}})"},
      {R"({"name":"db","identity":{}})", R"({"name":"db","identity":{"in":""}})"},
      {R"({"name":"db","identity":{"in":"the ledger","max":32}})",
       R"({"name":"db","identity":{"max":32,"in":"the ledger"}})"},
      // Keys in any case, written in declared order.
      {R"({"Answered-By":"helper","IDENTITY":false,"reach":"machine","Scope":"vorl","NAME":"db"})",
       R"({"name":"db","scope":"vorl","reach":"machine","identity":false,"answered-by":"helper"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Offer offer;
    Status st = json::Unmarshal(c.doc, offer);
    // Stops at a failed read and shows its message, since comparing a half-read offer would only
    // hide the cause.
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(*toJson(offer), c.written);
    // What was written reads back as the same offer.
    Offer again;
    // Reads the normalised text, not the input again. For the row that starts from null, this
    // proves that "" gives the same empty-named offer.
    ASSERT_TRUE(json::Unmarshal(c.written, again));
    EXPECT_EQ(again, offer);
  }
}

// Two identities that look alike but must stay apart in memory: false sets None, while max 0 with
// an empty in leaves it unset. IdentityBoundOf answers the zero bound for both, so the difference
// shows in what is written: false for the first, {"in":""} for the second.
TEST(Offer, ReadsTheIdentityFlagsAsTheyStand) {
  Offer none, zero;
  ASSERT_TRUE(json::Unmarshal(R"({"name":"db","identity":false})", none));
  ASSERT_TRUE(json::Unmarshal(R"({"name":"db","identity":{"max":0,"in":""}})", zero));
  EXPECT_EQ(none.Identity, (OfferIdentity{.None = true, .Max = 0, .In = ""}));
  EXPECT_EQ(zero.Identity, (OfferIdentity{.None = false, .Max = 0, .In = ""}));

  // A bare name read over an object keeps nothing of it.
  Offer offer;
  ASSERT_TRUE(json::Unmarshal(R"({"name":"db","scope":"vorl","identity":false})", offer));
  // Decodes into the offer just filled above. The string form has to reset the object before it
  // appends the name; without that the name would become "dbcache" and the scope and identity
  // would linger.
  ASSERT_TRUE(json::Unmarshal(R"("cache")", offer));
  EXPECT_EQ(offer, named("cache"));
}

// Compares whole messages, because each layer that refuses adds its own prefix and the order of
// the prefixes tells where the reading failed. The third value of a row is the unknown key that
// must stay retrievable from the error, or nullopt when the refusal is about something else.
TEST(Offer, RefusesWithItsOwnWordsAndKeepsAnUnknownKeyFindable) {
  const std::string form =
      "a provided name is either a string or {name, scope, credential, reach, identity, keeps-consumer-data, "
      "answered-by}: ";
  // Comes after the offer's prefix when the identity's object form is refused. The credential adds
  // no such prefix, so an unknown key inside it carries the offer's prefix alone.
  const std::string identity = "an offer's identity is false or {max, in}: ";
  // Has no trailing colon and does not follow the identity prefix: true is refused before the
  // object form is tried, so the offer's prefix is the one thing in front of it. The answered-by
  // refusal goes further and has no prefix at all, as that check runs after the object was read.
  const std::string identityTrue = "an offer's identity is false (it keeps no name) or {max, in}; true says nothing";
  const std::vector<RefusedDoc> cases = {
      {R"({"name":"db","colour":"red"})", form + R"(json: unknown field "colour")", "colour"},
      // Strict inside the credential and the identity too.
      {R"({"name":"db","credential":{"own":"k","colour":"red"}})", form + R"(json: unknown field "colour")", "colour"},
      {R"({"name":"db","identity":{"max":3,"colour":"red"}})", form + identity + R"(json: unknown field "colour")",
       "colour"},
      {R"({"name":"db","identity":true})", form + identityTrue, std::nullopt},
      // The identity's refusal stops the reading, so it is reported over an
      // unknown key met before it.
      {R"({"colour":1,"name":"db","identity":true})", form + identityTrue, std::nullopt},
      {R"({"name":"db","identity":"none"})",
       form + identity + "json: cannot unmarshal string into value of type object", std::nullopt},
      {R"({"name":"db","identity":{"max":1.5}})",
       form + identity + R"(json: cannot unmarshal number 1.5 into field "max" of type int64)", std::nullopt},
      {R"({"name":"db","answered-by":"robot"})",
       R"(db says answered-by "robot": the only answerer an offer names is "helper")", std::nullopt},
      {"5", form + "json: cannot unmarshal number into value of type object", std::nullopt},
      {R"(["db"])", form + "json: cannot unmarshal array into value of type object", std::nullopt},
  };
  for (const RefusedDoc& r : cases) expectRefused<Offer>(r);
}

TEST(Offer, BothFormsStandSideBySideInAManifest) {
  // Already in written form, with members in declared order and bare names as strings, so the
  // encoded manifest can be compared with it character by character. It includes an empty name and
  // an offer named like the module; neither may be dropped or merged.
  const std::string doc = R"({"module":"shop","provides":["shop",{"name":"shop-api","scope":"vorl"},"",)"
                          R"({"name":"ledger","identity":false}]})";
  Manifest m = manifestOf(doc);
  // Must hold before the elements are indexed below.
  ASSERT_EQ(m.Provides.size(), 4u);
  EXPECT_EQ(m.Provides[0], named("shop"));
  EXPECT_EQ(m.Provides[1].At(), "vorl");
  EXPECT_EQ(*marshalFields(m), doc);
}

TEST(Offers, NamesTheModuleAndItsOffersWhereAsked) {
  Manifest m =
      manifestOf(R"({"module":"db","provides":["db",{"name":"cache","scope":"vorl"},{"name":"admin","scope":"node"},)"
                 R"({"name":"metrics","scope":"site"},{"name":"cache","scope":"vorl"}]})");
  // "db" stands twice, once for the module and once for its offer of the same name, and "cache"
  // twice for its two offers. Deduplicating the result would break this.
  EXPECT_EQ(Offers(m), (Texts{"admin", "cache", "cache", "db", "db", "metrics"}));
  struct Case {
    std::string scope;
    Texts want;
  };
  // The scope is compared exactly and in its case, so "Node" finds nothing. An empty scope finds
  // nothing either, even though the "db" offer states none, because At() has already turned that
  // into "node".
  const std::vector<Case> cases = {
      // An offer without a scope is node-scoped; the module itself always is.
      {"node", {"admin", "db", "db"}}, {"vorl", {"cache", "cache"}}, {"site", {"metrics"}}, {"", {}}, {"Node", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    EXPECT_EQ(OffersAt(m, c.scope), c.want);
  }
  // A manifest without provides still answers its own name.
  EXPECT_EQ(Offers(manifestOf(R"({"module":"lone"})")), (Texts{"lone"}));
}

// Walks the order of decision: a stated identity settles the bound, even when it is zero; then a
// receives entry; then the served values; then the zero bound. The rows that pair an identity with
// receives fail if the later steps are consulted too early.
TEST(Offers, IdentityBoundOfTakesTheFirstStatedIdentityThenTheDefault) {
  // Taken from the function rather than written as numbers, so the rows say which branch was
  // chosen and hold whatever the default is.
  const IdentityBound dflt = DefaultIdentityBound();
  struct Case {
    std::string name;
    std::string doc;
    IdentityBound want;
  };
  const std::vector<Case> cases = {
      {"a later offer's identity",
       R"({"module":"m","provides":["p",{"name":"p","identity":{"max":32,"in":"ks"}}]})",
       {32, "ks"}},
      {"the first identity wins",
       R"({"module":"m","provides":[{"name":"p","identity":{"max":8,"in":"a"}},{"name":"p","identity":false}]})",
       {8, "a"}},
      {"false is unbounded even with receives",
       R"({"module":"m","provides":[{"name":"p","identity":false}],"receives":{"p":"/etc/p"}})",
       {}},
      {"an identity without a maximum is unbounded even with receives",
       R"({"module":"m","provides":[{"name":"p","identity":{"in":""}}],"receives":{"p":"/etc/p"}})",
       {}},
      {"another provision's identity is passed over",
       R"({"module":"m","provides":["p",{"name":"q","identity":{"max":4,"in":"q"}}]})",
       {}},
      {"receives", R"({"module":"m","provides":["p"],"receives":{"p":"/etc/p"}})", dflt},
      {"receives for another provision", R"({"module":"m","provides":["p"],"receives":{"q":"/etc/q"}})", {}},
      {"served consumer name", R"({"module":"m","provides":["p"],"serves":{"p":{"user":"${consumer:as:dns}"}}})", dflt},
      {"served consumer name deep inside",
       R"({"module":"m","provides":["p"],"serves":{"p":{"env":{"list":["x","u=${consumer:as}"]}}}})", dflt},
      {"served consumer name as a key", R"({"module":"m","provides":["p"],"serves":{"p":{"${consumer:as}":1}}})", dflt},
      {"served consumer name as a key deep inside",
       R"({"module":"m","provides":["p"],"serves":{"p":{"a":[{"${consumer:as:x}":true}]}}})", dflt},
      {"served values of another provision",
       R"({"module":"m","provides":["p"],"serves":{"q":{"user":"${consumer:as}"}}})",
       {}},
      {"served values without the consumer's name",
       R"({"module":"m","provides":["p"],"serves":{"p":{"user":"${consumer:a}s"}}})",
       {}},
      // Not offered at all: the receives entry still decides.
      {"not offered", R"({"module":"m","receives":{"p":"/etc/p"}})", dflt},
      {"nothing", R"({"module":"m","provides":["p"]})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The provision asked for is "p" in each row, so entries for "q" must have no effect. The text
    // "${consumer:a}s" is a near miss: the search needs "${consumer:as" unbroken, and the brace
    // interrupts it.
    EXPECT_EQ(IdentityBoundOf(manifestOf(c.doc), "p"), c.want);
  }
}

// One manifest serves all the credential queries, because their answers may differ for the same
// name. For "both", the issuer is tested before the own secret, so the form is "issued", yet
// SharedCredentialOf still answers "vendor-key".
TEST(Offers, CredentialQueriesLookAtTheOffersOfTheName) {
  Manifest m = manifestOf(
      R"({"module":"m","provides":["pair",{"name":"pair","credential":{"issued-by":"software","tool":"late"}},)"
      R"({"name":"given","credential":{"issued-by":"outside"}},)"
      R"({"name":"issued","credential":{"issued-by":"software","tool":"issue"}},)"
      R"({"name":"untooled","credential":{"issued-by":"software"}},)"
      R"({"name":"shared","credential":{"own":"api-key"}},)"
      R"({"name":"vendor","credential":{"own":"vendor-key"}},)"
      R"({"name":"ghost","credential":{"own":"nowhere"}},)"
      R"({"name":"member","credential":{"own":"db-main"}},)"
      R"({"name":"both","credential":{"own":"vendor-key","issued-by":"software","tool":"t"}},)"
      R"({"name":"blank","credential":{}},)"
      R"({"name":"helped","answered-by":"helper"},"helped"])"
      R"(,"own-secrets":{"api-key":"/k","vendor-key":{"path":"/v","issued-by":"outside"},)"
      R"("db-*":{"path":"/d/*","issued-by":"outside"}}})");
  struct Case {
    std::string provision;
    std::string form;
    std::optional<std::string> issued;
    // Reflects the issuer stated on the offer's credential itself. "vendor" therefore has the form
    // "given" through its own secret but is false here.
    bool outside;
    std::optional<std::string> shared;
    bool helper;
  };
  const std::vector<Case> cases = {
      // Only the first offer decides the form; the issued credential is the
      // first offer that has one.
      {"pair", "pair", "late", false, {}, false},
      {"given", "given", {}, true, {}, false},
      {"issued", "issued", "issue", false, {}, false},
      {"untooled", "issued", {}, false, {}, false},
      {"shared", "shared", {}, false, "api-key", false},
      // An own secret issued outside gives the credential; one not declared,
      // or declared only as a family, is shared.
      {"vendor", "given", {}, false, "vendor-key", false},
      {"ghost", "shared", {}, false, "nowhere", false},
      {"member", "shared", {}, false, "db-main", false},
      {"both", "issued", "t", false, "vendor-key", false},
      {"blank", "pair", {}, false, {}, false},
      {"helped", "pair", {}, false, {}, true},
      {"absent", "", {}, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provision);
    EXPECT_EQ(CredentialFormOf(m, c.provision), c.form);
    EXPECT_EQ(IssuedCredentialOf(m, c.provision), c.issued);
    // The empty text stands for no tool, so "untooled" and "absent" give the same answer here
    // although their forms differ.
    EXPECT_EQ(CredentialToolOf(m, c.provision), c.issued.value_or(""));
    EXPECT_EQ(IssuedOutsideOf(m, c.provision), c.outside);
    EXPECT_EQ(SharedCredentialOf(m, c.provision), c.shared);
    EXPECT_EQ(AnsweredByHelperFor(m, c.provision), c.helper);
  }
}

// The match is on the credential's own secret, exactly: the bare offer named "k" has no credential
// and is left out, and "k2" does not count for "k".
TEST(Offers, ProvisionsSharingAnOwnSecretAreSortedWithRepeats) {
  Manifest m = manifestOf(
      R"({"module":"m","provides":[{"name":"b","credential":{"own":"k"}},{"name":"a","credential":{"own":"k"}},)"
      R"({"name":"b","credential":{"own":"k"}},{"name":"c","credential":{"own":"k2"}},"k"]})");
  EXPECT_EQ(ProvisionsSharing(m, "k"), (Texts{"a", "b", "b"}));
  EXPECT_EQ(ProvisionsSharing(m, "k2"), (Texts{"c"}));
  EXPECT_EQ(ProvisionsSharing(m, "missing"), Texts{});
}

TEST(Offers, OffersIssuedOutsideNamesTheSmallestShelfName) {
  // Shelf entries are pointers, which is what lets the table below hold a null one.
  auto manifest = [](std::string_view doc) { return std::make_shared<const Manifest>(manifestOf(doc)); };
  const auto outside = R"({"module":"x","provides":[{"name":"p","credential":{"issued-by":"outside"}}]})";
  Shelf shelf = {
      {"b", manifest(outside)},
      {"c", manifest(R"({"module":"c","provides":["p"]})")},
      // The shelf's name counts, not the manifest's own.
      {"a", manifest(outside)},
      {"0", nullptr},
  };
  // The null entry "0" sorts first and must be skipped, not dereferenced; "a" comes next and
  // matches, ahead of "b". Both matching manifests call themselves "x", which must not appear in
  // the answer.
  EXPECT_EQ(OffersIssuedOutside(shelf, "p"), "a");
  EXPECT_EQ(OffersIssuedOutside(shelf, "q"), std::nullopt);
  EXPECT_EQ(OffersIssuedOutside(Shelf{}, "p"), std::nullopt);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
