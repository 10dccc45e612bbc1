/*
 * Checks the seat table through its public lookups, together with the JSON form of served verbs
 * and the patterns and word lists of vocabulary(). The table tests pin exact positions, counts and
 * names, so adding, removing or moving a built-in seat means changing the expected values here as
 * well. The tests share the process-wide tables but only read them, so they can run in any order.
 * ASSERT is used where a later line would index or dereference what was just checked, EXPECT
 * elsewhere.
 */
#include "sdk/catalogue/seats/seats.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/tables/vocabulary.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

TEST(Verb, ReadsANameOrAnObjectAndIsWrittenAsAnObject) {
  struct Case {
    std::string doc;
    std::string written;
  };
  // Written fields follow a fixed order whatever order they were read in, and an empty list is
  // left out: the last case has replaces first and empty, and comes back as name, description,
  // input.
  const std::vector<Case> cases = {
      {R"("get")", R"({"name":"get"})"},
      {R"(  "get")", R"({"name":"get"})"},
      // An empty name reads; the declared-seat check refuses it.
      {R"("")", R"({"name":""})"},
      {R"({"name":"query","replaces":["psql -l"]})", R"({"name":"query","replaces":["psql -l"]})"},
      {R"({"replaces":[],"input":{"type":"object"},"name":"q","description":"d"})",
       R"({"name":"q","description":"d","input":{"type":"object"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Verb verb;
    // Stale values are set first to show that reading replaces the whole verb. If it merged
    // instead, "left over" would turn up in the written form of the cases that give no
    // description.
    verb.Optional = true;
    verb.Description = "left over";
    ASSERT_TRUE(json::Unmarshal(c.doc, verb));
    EXPECT_FALSE(verb.Optional);
    EXPECT_EQ(*toJson(verb), c.written);
  }
}

TEST(Verb, RefusesWithItsTwoSentences) {
  const std::string form = "a served verb is a name or {name, description, input, output}: ";
  // Input of the wrong form gets the long sentence followed by the JSON error; input that parses
  // but yields no name gets the short one. The short one quotes the document as it was given, with
  // its spacing and an unescaped "<b>". Null belongs to the second group, and an object with an
  // empty name is refused although the bare empty string above is read.
  const std::vector<RefusedDoc> cases = {
      {R"({"name":"get","optional":true})", form + R"(json: unknown field "optional")", "optional"},
      {"5", form + "json: cannot unmarshal number into value of type object", std::nullopt},
      {"[1]", form + "json: cannot unmarshal array into value of type object", std::nullopt},
      {"true", form + "json: cannot unmarshal bool into value of type object", std::nullopt},
      {R"({"name":3})", form + R"(json: cannot unmarshal number into field "name" of type string)", std::nullopt},
      {R"({"description":"d"})", R"(a served verb has no name: {"description":"d"})", std::nullopt},
      {R"({"name":""})", R"(a served verb has no name: {"name":""})", std::nullopt},
      {"null", "a served verb has no name: null", std::nullopt},
      {R"({ "description" : "<b>" })", R"(a served verb has no name: { "description" : "<b>" })", std::nullopt},
  };
  for (const RefusedDoc& r : cases) expectRefused<Verb>(r);
}

TEST(BuiltinSeats, LookupsOfNamesTheTableLacksFindNothing) {
  // "Vorl-vault" differs from a real seat only in its capital. For each of these canonicalSeat
  // must hand back its argument.
  for (std::string_view name : {"", "vorl-build-machine", "Vorl-vault", "shop-intake"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SeatNamed(name), nullptr);
    EXPECT_EQ(canonicalSeat(name), name);
  }
  EXPECT_EQ(SeatDelivering(""), nullptr);
  EXPECT_EQ(Seats().size(), seatTable().seats.size());
}

TEST(BuiltinSeats, TableHasItsRowsScopesAndFlags) {
  const std::vector<Seat>& seats = seatTable().seats;
  // Stops the test on a wrong size, since the fixed positions up to 45 below would otherwise read
  // past the end. 35 rows and eleven session seats make 46.
  ASSERT_EQ(seats.size(), 46u);
  std::set<std::string> names;
  Texts vorlScoped, replicated, pulled;
  for (size_t i = 0; i < seats.size(); ++i) {
    const Seat& s = seats[i];
    SCOPED_TRACE(s.Name);
    // The insert reports false for a name seen before. A duplicate would be unreachable by name,
    // because the lookup stops at the first match.
    EXPECT_TRUE(names.insert(s.Name).second);
    ASSERT_TRUE(s.Scope == "vorl" || s.Scope == "node");
    EXPECT_TRUE(s.Decision.starts_with("dalme/hq ADR "));
    if (s.Scope == "vorl") vorlScoped.push_back(s.Name);
    if (s.Replicated) replicated.push_back(s.Name);
    if (s.PulledByKind) {
      pulled.push_back(s.Name);
      EXPECT_EQ(s.Accepts, (Texts{"delivery", "check", "recheck"}));
      EXPECT_EQ(s.Decision, "dalme/hq ADR 0525, ADR 0536");
    } else {
      EXPECT_TRUE(s.Accepts.empty());
    }
    // Compares two truth values, so it checks both directions: the controller must have events and
    // every other seat must have none.
    EXPECT_EQ(s.Emits.empty(), s.Name != "vorl-controller");
  }
  // Rows 0 to 10 and row 14.
  EXPECT_EQ(vorlScoped, (Texts{"vorl-controller", "vorl-store", "vorl-broker", "vorl-vault", "vorl-config",
                               "vorl-provisioner", "vorl-artifact-store", "vorl-catalog", "vorl-delivery",
                               "npm-package-registry", "git", "vorl-dns-resolver"}));
  EXPECT_EQ(seats[14].Name, "vorl-dns-resolver");
  EXPECT_EQ(replicated, Texts{"vorl-dns-resolver"});
  EXPECT_EQ(pulled, (Texts{"node-build-go", "node-build-node", "node-build-image"}));
  // The graphical session's eleven close the table.
  EXPECT_EQ(seats[34].Name, "node-files");
  EXPECT_EQ(seats[35].Name, "node-login-manager");
  EXPECT_EQ(seats[43].Name, "node-bar");
  EXPECT_EQ(seats[45].Name, "node-secret-service");
  for (size_t i = 35; i < seats.size(); ++i) EXPECT_EQ(seats[i].Decision, "dalme/hq ADR 0208") << seats[i].Name;
}

TEST(BuiltinSeats, LookupsByNameAndByProvision) {
  const Seat* vault = SeatNamed("vorl-vault");
  ASSERT_NE(vault, nullptr);
  // Compares addresses: the lookup gives the table's own element, here the fourth row, and not a
  // copy.
  EXPECT_EQ(vault, &seatTable().seats[3]);
  EXPECT_EQ(vault->Scope, "vorl");
  EXPECT_EQ(vault->Delivers, "secret");
  EXPECT_EQ(vault->Decision, "dalme/hq ADR 0161");
  EXPECT_FALSE(vault->Replicated);

  struct Case {
    std::string provision;
    std::string seat;
  };
  for (const Case& c : std::vector<Case>{{"secret", "vorl-vault"},
                                         {"vorl-bus", "vorl-broker"},
                                         {"wildcard-resolution", "vorl-dns-resolver"},
                                         {"postgres-database", "vorl-store"},
                                         {"git", "git"}}) {
    SCOPED_TRACE(c.provision);
    const Seat* s = SeatDelivering(c.provision);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Name, c.seat);
  }
  // Most seats deliver nothing, and nothing delivers the empty provision.
  EXPECT_EQ(SeatDelivering(""), nullptr);
  // Provisions match by exact case, and a seat's name is not taken for a provision.
  EXPECT_EQ(SeatDelivering("Secret"), nullptr);
  EXPECT_EQ(SeatDelivering("vorl-vault"), nullptr);

  std::string asked = "node-bar";
  // Compares where the characters are, not what they say: the view must point into the table and
  // not into the local string, so it does not depend on the caller's text staying alive.
  EXPECT_EQ(canonicalSeat(asked).data(), SeatNamed("node-bar")->Name.data());
}

TEST(BuiltinSeats, CopiesLeaveTheTableUnchanged) {
  std::vector<Seat> copy = Seats();
  ASSERT_EQ(copy.size(), 46u);
  EXPECT_EQ(copy[3].Name, "vorl-vault");
  copy[3].Name = "changed";
  // The vault has no paths in the table, so a list shared between copy and table would show as
  // size 1 below.
  copy[3].Paths.push_back({"/x", ""});
  Seat extra;
  extra.Name = "node-extra";
  copy.push_back(extra);
  EXPECT_EQ(SeatNamed("vorl-vault")->Paths.size(), 0u);
  EXPECT_EQ(SeatNamed("changed"), nullptr);
  EXPECT_EQ(SeatNamed("node-extra"), nullptr);
  EXPECT_EQ(Seats().size(), 46u);
}

TEST(BuiltinSeats, EventsPathsAndReceivedKinds) {
  const Seat& controller = *SeatNamed("vorl-controller");
  // The size is asserted before position 7 is read. The order of the events is pinned at both ends
  // and at that position.
  ASSERT_EQ(controller.Emits.size(), 18u);
  EXPECT_EQ(controller.Emits.front(), "applied");
  EXPECT_EQ(controller.Emits[7], "secret-replaced");
  EXPECT_EQ(controller.Emits.back(), "bucket-deleted");

  EXPECT_EQ(SeatNamed("node-hostname")->Paths, (std::vector<SeatPath>{{"/etc/hosts", ""}, {"/etc/hostname", ""}}));
  EXPECT_EQ(SeatNamed("node-uplink")->Paths, (std::vector<SeatPath>{{"/etc/resolv.conf", "node-resolver"}}));
  EXPECT_EQ(SeatNamed("node-resolver")->Paths, (std::vector<SeatPath>{{"/etc/resolv.conf", ""}}));
  // An empty second field means no seat to step back for; when it is set, it is written under the
  // key "steps-back-for".
  EXPECT_EQ(*toJson(SeatNamed("node-uplink")->Paths[0]),
            R"({"path":"/etc/resolv.conf","steps-back-for":"node-resolver"})");

  // Every seat that receives anything, with each kind's dirs, shape and offer.
  struct Kind {
    std::string seat, kind;
    bool dirs, shaped, offered;
  };
  // Filled in table order and, within a seat, in the order of its kinds. The expected list must
  // follow the same order, because the two are compared position by position.
  std::vector<Kind> found;
  size_t withPaths = 0;
  for (const Seat& s : seatTable().seats) {
    if (!s.Paths.empty()) ++withPaths;
    for (const Receivable& r : s.Receives) {
      EXPECT_EQ(r.Comment, "#") << s.Name << ":" << r.Kind;
      found.push_back({s.Name, r.Kind, r.Dirs, r.Shape != nullptr, r.Offered});
    }
  }
  // The three are node-hostname, node-uplink and node-resolver, so this also shows that no other
  // seat has paths.
  EXPECT_EQ(withPaths, 3u);
  const std::vector<Kind> want = {
      {"node-hotkeys", "trigger", false, false, false}, {"node-backup", "backup", true, false, false},
      {"node-backup", "data", true, false, false},      {"node-display-session", "config", false, false, false},
      {"node-bar", "block", false, true, true},
  };
  ASSERT_EQ(found.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].seat + ":" + want[i].kind);
    EXPECT_EQ(found[i].seat, want[i].seat);
    EXPECT_EQ(found[i].kind, want[i].kind);
    EXPECT_EQ(found[i].dirs, want[i].dirs);
    EXPECT_EQ(found[i].shaped, want[i].shaped);
    EXPECT_EQ(found[i].offered, want[i].offered);
  }
}

TEST(Vocabulary, PatternsJudgeWholeTextsOrFindTheirGroups) {
  const Vocabulary& v = vocabulary();
  struct Case {
    const Regex* pattern;
    std::string text;
    bool whole;
  };
  // The name cases mark the edges of the pattern: a hyphen may end a part, as in "shop-.x", but
  // may not begin the name, and no part between dots may be empty.
  const std::vector<Case> cases = {
      {&v.name, "vorl-controller", true},
      {&v.name, "shop.web", true},
      {&v.name, "shop-.x", true},
      {&v.name, "", false},
      {&v.name, "-shop", false},
      {&v.name, "shop..web", false},
      {&v.name, "shop.", false},
      {&v.name, "Shop", false},
      {&v.memberRest, "main-2", true},
      {&v.memberRest, "a.b", false},
      {&v.stateName, "have", true},
      {&v.stateName, "Have", false},
      {&v.shareTarget, "seat:node-backup", true},
      {&v.shareTarget, "billing-2", true},
      {&v.shareTarget, "Billing", false},
      {&v.shareTarget, "seat:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern->Pattern() + " on " + c.text);
    EXPECT_EQ(c.pattern->FullMatch(c.text), c.whole);
  }

  // Find looks anywhere in the text, unlike FullMatch above, so the leading "host=" does not
  // matter. The groups are the module, the key and the default.
  std::optional<platform::regex::Match> full = v.bound.Find("host=${bound:pg-main:host|default:localhost}");
  ASSERT_TRUE(full);
  EXPECT_EQ((*full)[1], "pg-main");
  EXPECT_EQ((*full)[2], "host");
  EXPECT_EQ((*full)[3], "localhost");
  std::optional<platform::regex::Match> bare = v.bound.Find("${bound:pg:port}");
  ASSERT_TRUE(bare);
  // Without a default the third group takes no part in the match, which is how a missing default
  // is told from a given one.
  EXPECT_FALSE(bare->Matched(3));
  // A one-letter module name is not matched, while the two letters of "pg" just above are enough.
  EXPECT_FALSE(v.bound.Find("${bound:p:port}"));

  EXPECT_EQ(v.configRef.Find("x ${config:db.port_2} y").value()[1], "db.port_2");
  EXPECT_FALSE(v.configRef.Find("${config:Port}"));
  // The group holds the space between the key and its colon, so the text around the key can be
  // kept as it was.
  EXPECT_EQ(v.takesSettingsKey.Find(R"({"takes-settings" :["a"]})").value()[1], " ");
  EXPECT_EQ(v.accessRef.Find("${access:media}/x").value()[1], "media");
}

TEST(Vocabulary, TablesHoldTheirWords) {
  const Vocabulary& v = vocabulary();
  EXPECT_EQ(v.vorlMadePrefixes, (Texts{"needs-", "secret-", "grant-", "bound-", "received-", "access-"}));
  EXPECT_EQ(v.renamed.at("needs"), "own-secrets");
  EXPECT_EQ(v.engineGeneric.at("sql-database"), "postgres-database, mssql-database, mariadb-database");
  EXPECT_EQ(v.engineGeneric.size(), 4u);
  EXPECT_EQ(v.operatorsOwn.size(), 60u);
  EXPECT_EQ(v.operatorsCompounds.size(), 12u);
  EXPECT_EQ(v.aboutAnAmount.size(), 8u);
  EXPECT_EQ(v.vorlWords.size(), 7u);
  EXPECT_TRUE(v.accountFacts.contains("puid"));
  EXPECT_EQ(DefaultIdentityBound().Max, 20);
  EXPECT_TRUE(DefaultIdentityBound().Bounded());
  // An IdentityBound made with no values counts as unbounded, while the default one is bounded at
  // 20.
  EXPECT_FALSE(IdentityBound{}.Bounded());
  // Built once: every call answers the same tables.
  EXPECT_EQ(&vocabulary(), &v);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
