/*
 * Holds the strict reader to its exact texts: a manifest goes in as JSON, and the whole refusal,
 * with its heading, order and wording, is compared with a raw string. Other tests look at the
 * manifest returned, the cause kept inside an error, the claims flag and the step table, and one
 * document goes through both entry points. Changing the wording of a problem quoted here means
 * changing the expected text too.
 */
#include "sdk/catalogue/strict_reader.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/catalogue/document/document.h"

namespace vorl::sdk::catalogue {
namespace {

// Gives the refusal's text for a manifest that must fail, read with no predefined list. If the
// manifest is accepted, the expectation fails and an empty string is returned, so error() is not
// called on a good result.
std::string refusalOf(std::string_view doc) {
  Result<Manifest> read = parseManifest(doc, nullptr);
  EXPECT_FALSE(read) << doc;
  return read ? std::string() : read.error().Text();
}

// ---- whole manifests ------------------------------------------------------------

// A module that uses most of what a manifest can say, and says it well.
constexpr std::string_view kSound = R"({
  "module": "web.front",
  "version": "3",
  "slug": "front",
  "provides": [
    "http-site",
    {"name": "site-login", "scope": "vorl", "credential": {"own": "login", "issued-by": ""},
     "identity": {"max": 32, "in": "the session table"}}
  ],
  "requires": ["postgres-database", "mail"],
  "claims": [{"name": "front-door", "scope": "site"}],
  "instances": "interchangeable",
  "settings": {
    "log-level": {"kind": "preference", "default": "info", "why": "quiet enough to read"}
  },
  "resources": [
    {"id": "conf", "type": "file", "path": "${dir:conf}/front.conf", "content": "level ${setting:log-level}"},
    {"id": "serve", "type": "process", "replaces": ["old-serve"]},
    {"id": "sweep", "type": "container", "schedule": "0 3 * * *", "run-once": false}
  ],
  "accesses": [{"id": "media"}, {"path": "/srv/media", "mode": "read-write"}],
  "own-secrets": {"login": {"path": "/run/secrets/login", "taken": "at-start"}},
  "secrets": {"postgres-database": "${dir:conf}/db.json"},
  "binds": {"mail": "/run/mail.sock"},
  "serves": {"site-login": {"url": "https://front"}},
  "listens": [{"name": "web", "port": 8443, "from": "anywhere"}],
  "guards": [8443],
  "certificate": {"into": "/etc/front/cert.pem"},
  "upgrade": {"policy": "roll"},
  "unhealthy": {"severity": "warning", "why": "the site is down for everyone"}
})";

// A module written in the config form, with a bind that names a
// placeholder where a path belongs and one member named in the settings
// form's words.
constexpr std::string_view kConfigForm = R"({
  "module": "mailer",
  "config": {
    "relay": {"type": "string", "description": "The relay host mail leaves through.", "required": true}
  },
  "resources": [
    {"id": "conf", "type": "file", "path": "/etc/mailer.conf", "content": "relay ${config:relay}"},
    {"id": "aliases", "type": "file", "path": "/etc/aliases", "merge": "lines", "takes-settings": ["relay"]}
  ],
  "requires": ["spool"],
  "binds": {"spool": "${config:relay}"}
})";

// A manifest for a newer kit: one key this reader does not know.
constexpr std::string_view kUnknownKey = R"({
  "module": "web.front",
  "provides": ["http-site"],
  "colour": "blue"
})";

// Almost everything wrong at once.
constexpr std::string_view kManyProblems = R"({
  "module": "Front",
  "slug": "F",
  "provides": ["amqp", {"name": "db", "scope": "site", "reach": "lan"}, "Front"],
  "requires": ["amqp", "Front"],
  "claims": [{"name": "seat", "scope": "machine"}],
  "instances": "many",
  "computed": "gen",
  "resources": [
    {"type": "action"},
    {"id": "c", "type": "container", "run-once": "yes", "schedule": 5},
    {"id": "p", "type": "file", "replaces": ["x"]}
  ],
  "own-secrets": {"a*b": "rel"},
  "accesses": [{"id": "Data", "mode": "write"}],
  "grants": {"q": "g"},
  "keeps": "sealed",
  "listens": [{"port": 0}],
  "guards": [70000],
  "certificate": {"into": "cert.pem"},
  "upgrade": {"policy": "fast"},
  "unhealthy": {"severity": "loud"}
})";

// Not a manifest at all: a want record of the delivery buckets.
constexpr std::string_view kNotAManifest = R"({"v": 1, "fingerprint": "src2:00", "composition": "sha256:00"})";

// Two promises are checked: the checks leave the decoded manifest as it was, seen by comparing it
// with ReadManifest's reading of the same text, and the predefined list comes back as handed in.
TEST(StrictReader, ASoundManifestIsReturnedAsRead) {
  Result<Manifest> read = parseManifest(kSound, nullptr);
  ASSERT_TRUE(read) << read.error().Text();
  Result<Manifest> plain = ReadManifest(kSound);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*read, *plain);
  EXPECT_EQ(read->predefined, nullptr);

  // An empty list is still a list. Comparing shared_ptr values compares addresses, so this proves
  // that the very same object is returned, not an equal copy.
  auto list = std::make_shared<const PredefinedList>();
  Result<Manifest> judged = parseManifest(kSound, list);
  ASSERT_TRUE(judged);
  EXPECT_EQ(judged->predefined, list);
}

// The manifests fail at different places: in the checks with the config form's wording, in
// decoding for one unknown key, in decoding for several, and in many checks at once. The texts are
// compared whole, so a missing, extra or misplaced line fails.
TEST(StrictReader, WholeRefusals) {
  // Sentences gathered before the mixed-form problem are worded in the
  // config form; that problem itself keeps the settings form's word.
  EXPECT_EQ(refusalOf(kConfigForm), R"(this manifest cannot be used:
  - mailer binds "spool" at "${config:relay}", which is neither an absolute path nor a placed one
  - mailer mixes the config form (${config:…}, config) with the settings form (takes-settings): a module uses one form or the other, never both; write config, takes-config and ${config:<key>} throughout (dalme/hq ADR 0348 §1))");
  EXPECT_EQ(refusalOf(kUnknownKey),
            R"(this is not a module manifest: json: unknown field "colour" (read without colour))");
  // Unknown keys are named in alphabetical order, not in the order written: "v" stands first in
  // the document, but "composition" leads and is the one quoted.
  EXPECT_EQ(
      refusalOf(kNotAManifest),
      R"(this is not a module manifest: json: unknown field "composition" (read without composition, fingerprint, v))");
  // The lines are ordered by their bytes: a quotation mark (0x22) sorts before "F" (0x46), and
  // "Front: p" follows "Front wants" because a space (0x20) comes before a colon (0x3A). One
  // member can break several rules: the listen on port 0 is reported for its number and for not
  // saying from where, and "db" for its scope, its reach and its generic name.
  EXPECT_EQ(refusalOf(kManyProblems), R"(this manifest cannot be used:
  - "F" is not a usable slug: lower-case letters, digits, dashes and dots
  - "Front" is not a usable module name: lower-case letters, digits, dashes and dots
  - "Front" is not a usable name to provide
  - "Front" is not a usable name to require
  - Front accesses "" at mode "write"; an access is "read" or "read-write"
  - Front accesses "Data"; an access id is lowercase letters, digits and dashes
  - Front claims seat at scope "machine"; a claim is held per node, per site or per vorl
  - Front declares <nil>, which is an action, and a module may not: the link may not carry a command to run (dalme/hq ADR 0005). A module that needs something done ships a program that reads what the vorl delivered and reconciles
  - Front declares run-once on c as a string; run-once is true or false
  - Front declares schedule on c as a float64; a schedule is a five-field cron string
  - Front declares the secret "a*b": a * only ends a family's name, as "<prefix>-*"
  - Front grants "q" into "g", which is neither an absolute path nor a placed one
  - Front grants "q" to its consumers and does not provide it
  - Front guards port 70000, which is not a port
  - Front has resources of its own and says they are computed by "gen"; it is one or the other
  - Front keeps the operator-sealed secrets at "sealed", which is not an absolute path
  - Front listens on 0 and does not say from where; it is "vorl", "anywhere", "machine" or "local-network"
  - Front listens on port 0, which is not a port
  - Front needs "a*b" at "rel", which is neither an absolute path nor a placed one
  - Front provides "amqp", which is not a provision: the vorl's bus is whatever holds vorl-broker, and a module provides vorl-bus to be it (dalme/hq ADR 0131)
  - Front provides "db" at scope "site"; a provision is "node" or "vorl"
  - Front provides "db" with reach "lan"; a provision's reach is "machine" or nothing
  - Front provides "db", which hides which engine it is: a requirement for "db" would match any of them and fail on the first query. Name the engine — postgres-database, mssql-database, mariadb-database
  - Front provides its own name already; listing it says nothing
  - Front requires "amqp", which is not a provision: a module reaches the vorl's bus through the sdk, and depends on the vorl-broker seat, not on a protocol (dalme/hq ADR 0131)
  - Front requires itself
  - Front says its instances are "many"; the one word is "interchangeable", for a module that is the same on every machine
  - Front wants its certificate at "cert.pem", which is not an absolute path
  - Front: p says what it replaces, and only a process does
  - resource 0 has no id
  - unhealthy is "urgent" or "warning", not "loud"
  - unhealthy says why: a module that declares how loud its failure is names what people lose while it is broken
  - upgrade is "roll", "together" or "record", not "fast")");
}

// ---- decoding ----------------------------------------------------------------------

TEST(StrictReader, TextsThatDoNotDecodeAreNoManifest) {
  struct Case {
    std::string doc;
    std::string cause;
  };
  // An empty text and one of white space alone end before a value begins and give EOF; an object
  // that never closes gives "unexpected EOF". Values other than an object are refused by their
  // JSON kind. The last text has both an unknown key and a bad module name, and the key is what is
  // reported.
  const std::vector<Case> cases = {
      {"", "EOF"},
      {" \n", "EOF"},
      {"{", "unexpected EOF"},
      {"[1]", "json: cannot unmarshal array into value of type map[string]json.RawMessage"},
      {R"("m")", "json: cannot unmarshal string into value of type map[string]json.RawMessage"},
      {"5", "json: cannot unmarshal number into value of type map[string]json.RawMessage"},
      {"true", "json: cannot unmarshal bool into value of type map[string]json.RawMessage"},
      {R"({"module":"Bad","colour":1})", R"(json: unknown field "colour" (read without colour))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Result<Manifest> read = parseManifest(c.doc, nullptr);
    // Ends the test, remaining rows included, when a text is accepted, since the lines below read
    // error().
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Text(), "this is not a module manifest: " + c.cause);
    // The cause is checked as an error of its own, so that a caller can reach the decoding error
    // without cutting the prefix off the text.
    ASSERT_NE(read.error().Cause(), nullptr);
    EXPECT_EQ(read.error().Cause()->Text(), c.cause);
  }
}

// A renamed key is refused like an unknown one, but the sentence begins with the new name to use,
// while the cause stays the plain decoding error.
TEST(StrictReader, TheOldKeyForOwnSecretsIsNamedWithItsNewName) {
  // No check runs: the bad module name is not reported.
  Result<Manifest> read = parseManifest(R"({"module":"Bad","needs":{"a":"/s/a"}})", nullptr);
  ASSERT_FALSE(read);
  EXPECT_EQ(
      read.error().Text(),
      R"(this manifest says "needs", which is now called "own-secrets": json: unknown field "needs" (read without needs))");
  ASSERT_NE(read.error().Cause(), nullptr);
  EXPECT_EQ(read.error().Cause()->Text(), R"(json: unknown field "needs" (read without needs))");
}

TEST(StrictReader, OnlyTheFirstValueOfTheTextIsRead) {
  // What follows the object, a second settings-form member included, is
  // never looked at.
  Result<Manifest> read = parseManifest(R"({"module":"m","config":{}} {"settings":{}} ${setting:x} not json)", nullptr);
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->Module, "m");
}

// ---- the gathered problems ------------------------------------------------------

TEST(StrictReader, ProblemsAreSortedBytewiseAndRepeatsKept) {
  // Found in the order b, a, then the quoted name; capitals sort first.
  EXPECT_EQ(refusalOf(R"({"module":"m","guards":[0,0],"requires":["a","A"],"listens":[{"port":1,"from":"x"}]})"),
            R"(this manifest cannot be used:
  - "A" is not a usable name to require
  - m guards port 0, which is not a port
  - m guards port 0, which is not a port
  - m listens on 1 from "x"; it is "vorl", "anywhere", "machine" or "local-network")");
}

// The step is taken from the public table and run alone, so the flag can be read from the
// StrictRun, which parseManifest does not give out.
TEST(StrictReader, AnIllFormedClaimSwitchesOffTheSeatChecksOfClaims) {
  const StrictStep* rules = nullptr;
  for (const StrictStep& s : strictSteps()) {
    // Found by its number, not its position, so rows added before it do not shift the lookup;
    // renumbering the claim rules needs a change here.
    if (s.step == 16) rules = &s;
  }
  ASSERT_NE(rules, nullptr);
  // In the first row the claim without a scope still counts as well formed. A capital in the name
  // spoils the second row though its first claim is good, and "Node" in the third shows that
  // scopes are matched by case.
  for (const auto& [claims, illFormed] : std::vector<std::pair<std::string, bool>>{
           {R"([{"name":"a","scope":"vorl"},{"name":"b","scope":"site"},{"name":"c"}])", false},
           {R"([{"name":"a"},{"name":"B"}])", true},
           {R"([{"name":"a","scope":"Node"}])", true},
       }) {
    SCOPED_TRACE(claims);
    // ReadManifest decodes without judging; parseManifest would refuse the ill-formed rows,
    // leaving no manifest to run the step on.
    Result<Manifest> m = ReadManifest(R"({"module":"m","claims":)" + claims + "}");
    ASSERT_TRUE(m);
    // StrictRun holds a reference to the manifest, so m has to outlive run.
    StrictRun run{*m, {}, false};
    rules->run(run);
    EXPECT_EQ(run.claimsIllFormed, illFormed);
  }
}

TEST(StrictReader, StepsRunInOneFixedOrder) {
  // One below the first step's number, so the first comparison already demands at least 5.
  int last = 4;
  for (const StrictStep& s : strictSteps()) {
    EXPECT_GT(s.step, last) << s.name;
    last = s.step;
  }
  // Strictly rising numbers from at least 5 up to 46 leave room for 46 - 5 + 1 = 42 values, so a
  // count of 42 means that there is no gap. A step added at the end changes both expectations.
  EXPECT_EQ(last, 46);
  EXPECT_EQ(strictSteps().size(), 42u);
}

// A single manifest breaks many seat rules at once and must get the same refusal from both entry
// points, although they differ in the predefined list they use.
TEST(SeatFamilies, AManifestRefusedForItsSeatsThroughTheStrictReader) {
  constexpr std::string_view kDoc = R"({
  "module": "warden",
  "claims": [{"name": "node-build-agent"}, {"name": "door"}, {"name": "node-reads"}, {"name": "node-files"}],
  "seats": [
    {"name": "door", "paths": ["/etc/door.conf"]},
    {"name": "vorl-gate"},
    {"name": "node-latch", "scope": "node"},
    {"name": "hatch", "scope": "node", "paths": ["/etc", "/srv//hatch", "srv/${x}"], "needs": ["hatch", "door"]},
    {"name": "hatch", "scope": "moon"},
    {"name": "intake", "kinded": true, "accepts": ["Bad"], "by-caller": ["ring"], "proofs": ["a.b"], "records": ["log"]}
  ],
  "uses": ["Lock"],
  "runs-as": "keeper",
  "resources": [{"id": "acct", "type": "user", "name": "keeper", "groups": ["wheel"]}]
})";
  // Some lines rest on defaults: neither the claim on door nor its seat states a scope, yet the
  // claim counts as "node" and the seat as "vorl", so they disagree. The name vorl-gate breaks two
  // rules and gets two lines, while node-latch gets one. hatch's third path is reported for its
  // placeholder and not for lacking a leading slash. Lines starting "warden:" come last because a
  // space sorts before a colon.
  const std::string want = R"(this manifest cannot be used:
  - warden claims its own seat door at scope "node", having declared it at "vorl"
  - warden claims node-files and declares runs-as "keeper": its holder runs as the tool runner's account, the node's operator account (dalme/hq ADR 0394 §2)
  - warden claims node-reads, and its account keeper is put in groups [wheel]: the account that reads is in no group beside its own (dalme/hq ADR 0310 §3)
  - warden claims the seat "node-build-agent", which is retired: its work is node-build-go, node-build-node and node-build-image, held by the build modules (dalme/hq ADR 0525 §10)
  - warden declares a seat named "vorl-gate"; "vorl-*" is reserved to the vorl, which defines its own seats (dalme/hq ADR 0118)
  - warden declares hatch needing itself (dalme/hq ADR 0378 §8)
  - warden declares intake kinded and names verbs by their caller; a kinded bench's subjects carry the kind
  - warden declares intake.Bad, which is not a usable verb
  - warden declares the proof intake.a.b, which is not a usable verb
  - warden declares the seat "hatch" twice
  - warden defines a seat "node-latch" in the vorl's own namespace; a module's seat is named outside vorl-*/node-* (dalme/hq ADR 0121)
  - warden defines a seat "vorl-gate" in the vorl's own namespace; a module's seat is named outside vorl-*/node-* (dalme/hq ADR 0121)
  - warden names intake.ring by its caller, which the seat neither accepts nor emits
  - warden runs as its own account and declares no own secret broker: its runtime reaches the bus on an account of its own
  - warden runs as keeper, and its secrets belong to "": they are the account's own
  - warden says intake's users read its records "log", which it keeps no state of
  - warden uses "Lock", which is not a usable seat name
  - warden: the seat door names the path "/etc/door.conf" and is a vorl seat; only a node seat names paths, because a path is a machine's (dalme/hq ADR 0287)
  - warden: the seat hatch names the path "/etc", the root or a top-level directory, which no one role owns (dalme/hq ADR 0287)
  - warden: the seat hatch names the path "/srv//hatch", which is not a clean absolute path (dalme/hq ADR 0287)
  - warden: the seat hatch names the path "srv/${x}", which has a placeholder; a seat's path is written literally (dalme/hq ADR 0287))";
  Result<Manifest> strict = parseManifest(kDoc, nullptr);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().Text(), want);
  Result<Manifest> inputs = ParseManifestForInputs(kDoc);
  ASSERT_FALSE(inputs);
  EXPECT_EQ(inputs.error().Text(), want);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
