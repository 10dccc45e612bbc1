/*
 * Checks the manifest's field table by decoding JSON text strictly into a record, encoding it
 * again and comparing the two texts byte for byte. The table at the top feeds one document that
 * names all the keyed members; the later tests use small documents for what such a full one cannot
 * show: keyless members, empty or null values, and defaults. They call decodeFields and
 * marshalFields directly, so the folding done by readManifest and WriteManifest plays no part.
 * Expected texts must therefore already be in the encoder's own spelling and order.
 */
#include "sdk/catalogue/model/manifest.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/codec.h"
#include "sdk/catalogue/document/document.h"
#include "sdk/catalogue/model/fields.h"

namespace vorl::sdk::catalogue {
namespace {

// Every keyed member of a manifest, in declared order, each with every
// member of its own records set, so that no short form or omission applies.
const std::vector<std::pair<std::string, std::string>> kEveryMember = {
    {"module", R"("shop")"},
    {"version", R"("1.4.0")"},
    {"slug", R"("shop")"},
    {"provides",
     R"([{"name":"shop-api","scope":"vorl","credential":{"own":"api-key","issued-by":"software","tool":"issue"},)"
     R"("reach":"machine","identity":{"max":32,"in":"the ledger"},"keeps-consumer-data":false,"answered-by":"helper"}])"},
    {"requires", R"(["postgres-database","s3-bucket"])"},
    {"emits", R"(["order-placed"])"},
    {"consumes", R"(["billing.invoice-*","audit.**"])"},
    {"claims", R"([{"name":"node-bar","scope":"site","serves":["status"],"renders":{"block":"{{.}}"},"kind":"channel",)"
               R"("capabilities":["graphical-session"]}])"},
    {"seats", R"([{"name":"shop-intake","scope":"node","accepts":["order"],"emits":["taken"],)"
              R"("serves":[{"name":"take","description":"takes an order","input":{"type":"object"},)"
              R"("output":{"type":"object"},"replaces":["shopctl take"]}],"retain-seconds":60,"kinded":true,)"
              R"("by-caller":["take"],"proofs":["receipt"],"records":["orders"],"paths":["/var/lib/shop/intake"],)"
              R"("needs":["vorl-store"]}])"},
    {"uses", R"(["vorl-vault"])"},
    {"prepares", "true"},
    {"tools", R"(["orders","refund"])"},
    {"replaces", R"({"orders":["shopctl list"]})"},
    {"instances", R"("interchangeable")"},
    {"invokes", R"(["billing.charge"])"},
    {"waits", R"(["billing.paid"])"},
    {"state", R"([{"name":"carts","history":5,"ttl-seconds":3600,"per-machine":true,"key-ttl":true}])"},
    {"logs", R"([{"name":"audit","max-mib":50}])"},
    {"streams", R"([{"name":"orders","events":["shop.order-*"],"max-age-days":14,"max-mib":512,)"
                R"("grant":{"config":"tenant","events":"shop.{key}.*"},"retention":"work-queue","max-deliveries":3,)"
                R"("duplicates":2}])"},
    {"settings",
     R"({"port":{"kind":"preference","default":8080,"why":"the port people know","type":"number",)"
     R"("description":"the port, a number","enum":[8080,8443],"minimum":1,"maximum":65535,"pattern":"^[0-9]+$",)"
     R"("trusted":true,"predefined":"shop-port","required":true,"runtime":true}})"},
    {"data",
     R"({"own":[{"id":"orders","path":"${dir:data}/orders","class":"irreplaceable",)"
     R"("backup":{"dump":"shopctl dump","into":"dumps"},"redundancy":"a replica on the other site","within":"24h",)"
     R"("measure":"dataset","active":"2d","why":"people's orders"}],)"
     R"("consumers":{"shop-api":{"class":"valuable","in":"orders","why":"their carts"}},)"
     R"("kept-by":{"postgres-database":{"class":"rebuildable","why":"a cache of prices"}}})"},
    {"upgrade", R"({"policy":"roll","why":"one machine first"})"},
    {"unhealthy", R"({"severity":"urgent","why":"nobody can buy"})"},
    {"reads", R"(["billing.invoices"])"},
    {"capabilities", R"(["service-manager"])"},
    {"resources", R"([{"content":"port=${setting:port}","id":"conf","type":"file"}])"},
    {"accesses", R"([{"id":"media","path":"/srv/media","mode":"read-write"}])"},
    {"computed", R"("the shop's own planner")"},
    {"contributes", R"({"s3-bucket":{"name":"shop-media"}})"},
    {"receives", R"({"shop-api":"/etc/shop/clients"})"},
    {"serves", R"({"shop-api":{"url":"https://shop"}})"},
    {"build",
     R"({"artifacts":[{"name":"shop","kind":"binary","from":"go","target":"linux/amd64",)"
     R"("context":{"repository":"dalme/shop","seat":"node-build-go","ref":"main"},"compiles":"./cmd/shop",)"
     R"("system":"alpine","language":"go","binary":"shop","url":"https://dl/shop","sha256":"ab12","version":"1.4.0",)"
     R"("file":"shop.tar","within":"bin/shop","names-on-purpose":{"shop":"the binary"},"entrypoints":["shop"],)"
     R"("loads":["libc"],"external":["git"],"paths":["cmd"],"env":{"CGO_ENABLED":"0"}}],)"
     R"("on":[{"arg":"BASE","module":"base","artifact":"image","image":"alpine:3"}]})"},
    {"templates", R"("templates")"},
    {"moved", "true"},
    {"handed", R"({"source":"src2:ab","digest":"sha256:cd","templates":{"shop.conf":"t1"},"items":{"menu":"i1"}})"},
    {"binds", R"({"postgres-database":"/run/shop/db"})"},
    {"secrets", R"({"postgres-database":"/run/shop/db.pass"})"},
    {"own-secrets",
     R"({"api-key":{"issued-by":"outside","owner":"shop","path":"/etc/shop/api.key","prompt":"the API key",)"
     R"("taken":"at-start"}})"},
    {"secrets-owner", R"("shop")"},
    {"runs-as", R"("shop")"},
    {"runtime-health", R"({"url":"http://localhost:8080/health"})"},
    {"keeps", R"("/etc/shop/sealed")"},
    {"listens", R"([{"name":"web","port":8080,"protocol":"udp","from":"vorl","fixed":true,"why":"the shop"}])"},
    {"filtering", R"({"into":"/etc/shop/rules"})"},
    {"jails", R"([{"name":"shop-login","failregex":"bad login from \u003cHOST\u003e","jail":"maxretry = 5"}])"},
    {"jailing", R"({"into":"/etc/fail2ban/jail.d","filter-into":"/etc/fail2ban/filter.d"})"},
    {"environment", R"({"variables":{"SHOP_HOME":"/srv/shop"},"path":[{"entry":"/opt/shop/bin","at":"end"}]})"},
    {"shell", R"([{"for":"zsh","slot":"last","code":"alias s=shop"}])"},
    {"contributions",
     R"([{"seat":"node-backup","kind":"data","content":"/srv/shop","data":{"order":1},"if-capability":"battery"}])"},
    {"collections", R"([{"name":"menus","comment":"#"}])"},
    {"items",
     R"([{"collection":"menus","name":"shop","template":"menu.tmpl","content":"Shop","attributes":{"icon":"cart"},)"
     R"("if-capability":"graphical-session"}])"},
    {"guards", "[8080]"},
    {"facts", R"({"motd":{"path":"/etc/motd.d/shop","template":"motd.tmpl","shared":true,"home":true}})"},
    {"zone", R"({"name":"shop.example","listen":"web"})"},
    {"certificate", R"({"into":"/etc/shop/tls","authority":"vorl"})"},
    {"grants", R"({"s3-bucket":"/srv/shop/grant"})"},
    {"bus-users", R"("shop")"},
    {"bundles", R"([{"name":"web","source":"web/","digest":"sha256:ef","language":"node","entrypoints":["index.js"],)"
                R"("loads":["react"],"env":{"NODE_ENV":"production"},"launchers":{"shop-web":"node index.js"},)"
                R"("binary":"node"}])"},
};

// Joins the pairs in the order given, without escaping or checking anything, so a value must be
// complete JSON text with its own quotes. The pairs (a, 1) and (b, 2) give {"a":1,"b":2}, and an
// empty list gives {}.
std::string objectOf(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string text = "{";
  for (const auto& [key, value] : members) {
    // A length above 1 means something follows the opening brace, so the first member gets no
    // comma.
    if (text.size() > 1) text += ',';
    text += '"' + key + "\":" + value;
  }
  return text + "}";
}

// Ties the fixture to the field table in both directions: the key comparison catches a member
// added, removed or moved in the table alone, and the round trip catches one that is not read or
// not written.
TEST(ManifestDocument, EveryMemberReadsAndIsWrittenBackInDeclaredOrder) {
  // The fixture names every keyed member, in the table's order.
  const auto& keys = json::FieldTable<Manifest>::kKeys;
  // The size check has to stop the test, because the loop below indexes the fixture by the table's
  // length and would run past a shorter one.
  ASSERT_EQ(keys.size(), kEveryMember.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], kEveryMember[i].first) << "member " << i;

  // A key spelt otherwise in a table would be refused as unknown here.
  const std::string golden = objectOf(kEveryMember);
  Manifest m;
  // The streamed message is evaluated only when the assertion fails, so the second decode runs
  // just to fetch the error text, and error() is not asked of a successful status.
  ASSERT_TRUE(decodeFields(golden, m)) << decodeFields(golden, m).error().Text();
  Result<std::string> written = marshalFields(m);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, golden);

  // A few members land where they belong.
  EXPECT_EQ(m.DefinesSeats.at(0).Serves.at(0).Name, "take");
  // Equal texts cannot show which C++ member held a value, since a reader and writer sharing one
  // wrong mapping would still agree. These lookups pin it down, also where the names differ, as
  // with "seats" and DefinesSeats or "jail" and Section.
  EXPECT_EQ(m.OwnSecrets.Entries.at("api-key").Taken, "at-start");
  EXPECT_EQ(m.Data->Own.at(0).Backup->Into, "dumps");
  EXPECT_EQ(m.Settings.at("port").Minimum, 1.0);
  // A stated false counts here: the golden text has it written back, whereas a false "prepares" is
  // dropped.
  EXPECT_EQ(m.Provides.at(0).KeepsConsumerData, false);
  EXPECT_EQ(m.Jails.at(0).Section, "maxretry = 5");
  EXPECT_EQ(m.Streams.at(0).Grant->Events, "shop.{key}.*");
  EXPECT_TRUE(m.UnknownField().empty());
}

// Fills members that have no key of their own and expects the name alone to come out.
// WriteManifest would fold several of them back in, for instance as "optional-requires", so this
// fixes the difference between the two writers.
TEST(ManifestDocument, MembersWithoutAKeyAreNeverWritten) {
  Manifest m;
  m.Module = "m";
  m.OptionalRequires = {{"s3-bucket", true}};
  m.RequireShares["s3-bucket"] = {BucketShare{"seat:node-backup", Texts{"get"}}};
  m.ContributesMany["s3-bucket"]["media"] = Values{{"name", json::Any::String("x")}};
  m.SecretsMany["postgres-database"] = {{"user", "/run/u"}};
  m.forms.Config = {std::string(kConfigMemberMark)};
  m.unknown = "json: unknown field \"colour\" (read without colour)";
  // The pointer is set, though its list is empty, so the member differs from its default and its
  // absence below means something.
  m.predefined = std::make_shared<const PredefinedList>();
  m.bestEffort = true;
  EXPECT_EQ(*marshalFields(m), R"({"module":"m"})");
}

// The first artifact has both lists empty and the second lacks them, so the byte comparison fails
// if the encoder drops the empty ones or invents the absent ones.
TEST(ManifestDocument, AnArtifactsEmptyPathsAndLoadsAreWrittenBack) {
  // An empty list says something an absent one does not, so it survives a
  // round trip; null reads as absent.
  const std::string doc =
      R"({"module":"m","build":{"artifacts":[{"name":"a","kind":"package","from":"","loads":[],"paths":[]},)"
      R"({"name":"b","kind":"package","from":""}]}})";
  Manifest m;
  ASSERT_TRUE(decodeFields(doc, m));
  EXPECT_EQ(*marshalFields(m), doc);
  // The record is reused on purpose or not, it still holds the first document's artifacts, whose
  // first entry had both lists; the checks below pass only if those do not linger. The text also
  // omits "kind" and "from", which strict reading accepts, since it refuses unknown keys and not
  // missing ones.
  ASSERT_TRUE(decodeFields(R"({"module":"m","build":{"artifacts":[{"name":"a","paths":null,"loads":null}]}})", m));
  EXPECT_FALSE(m.Build->Artifacts[0].Paths.has_value());
  EXPECT_FALSE(m.Build->Artifacts[0].Loads.has_value());
}

// The name is the one member written even when empty; for other members an empty value vanishes,
// so a round trip keeps the record's meaning but not necessarily the text.
TEST(ManifestDocument, AnEmptyManifestWritesOnlyItsName) {
  EXPECT_EQ(*marshalFields(Manifest{}), R"({"module":""})");
  Manifest m;
  ASSERT_TRUE(decodeFields(R"({"module":"m"})", m));
  EXPECT_EQ(m.Module, "m");
  EXPECT_EQ(*marshalFields(m), R"({"module":"m"})");
  EXPECT_EQ(m.UnknownField(), "");
  // A member holding an empty list or map is left out like an absent one.
  ASSERT_TRUE(decodeFields(R"({"module":"m","tools":[],"binds":{},"prepares":false,"guards":null})", m));
  // An empty list, an empty map, false and null are all read without error, and none of the four
  // keys comes back.
  EXPECT_EQ(*marshalFields(m), R"({"module":"m"})");
}

TEST(ManifestDocument, DefaultsAreAnsweredAndNeverWrittenBack) {
  // Pairs a document with the answers expected from its record; the same text serves as input and
  // as expected output, so it must be in normal form.
  struct Case {
    std::string doc;
    std::function<void(const Manifest&)> check;
  };
  // At() has a different fallback in different records: "node" for a claim, "read" for an access,
  // "tcp" for a listener and "vorl" for a seat. A default changed in one of them therefore needs
  // its own case here.
  const std::vector<Case> cases = {
      {R"({"module":"m","claims":[{"name":"vorl-store"}]})",
       [](const Manifest& m) { EXPECT_EQ(m.Claims[0].At(), "node"); }},
      {R"({"module":"m","accesses":[{"path":"/srv"}]})",
       [](const Manifest& m) { EXPECT_EQ(m.Accesses[0].At(), "read"); }},
      {R"({"module":"m","listens":[{"port":80,"from":"vorl"}]})",
       [](const Manifest& m) { EXPECT_EQ(m.Listens[0].At(), "tcp"); }},
      {R"({"module":"m","logs":["audit"]})", [](const Manifest& m) { EXPECT_EQ(m.Logs[0].Cap(), 1024); }},
      // A stream that states no events keeps them null.
      {R"({"module":"m","streams":[{"name":"s","events":null}]})",
       [](const Manifest& m) {
         EXPECT_EQ(m.Streams[0].Days(), 7);
         EXPECT_EQ(m.Streams[0].Cap(), 1024);
         // Null and the empty list in the next case must stay distinct, and both are written back
         // as they were read.
         EXPECT_FALSE(m.Streams[0].Events.has_value());
       }},
      {R"({"module":"m","streams":[{"name":"s","events":[]}]})",
       [](const Manifest& m) { EXPECT_TRUE(m.Streams[0].Events.has_value()); }},
      {R"({"module":"m","seats":[{"name":"shop-intake"}]})",
       [](const Manifest& m) { EXPECT_EQ(m.DefinesSeats[0].At(), "vorl"); }},
      // A setting without a default keeps none, and a minimum of 0 is one.
      {R"({"module":"m","settings":{"n":{"kind":"preference","default":null,"why":"w","minimum":0}}})",
       [](const Manifest& m) {
         EXPECT_TRUE(m.Settings.at("n").Default.IsNull());
         // The minimum is present with the value 0, while the unstated maximum is absent, so a
         // test for zero cannot stand in for a test for presence.
         EXPECT_EQ(m.Settings.at("n").Minimum, 0.0);
         EXPECT_FALSE(m.Settings.at("n").Maximum.has_value());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Manifest m;
    ASSERT_TRUE(decodeFields(c.doc, m));
    // The accessors run before the encoding, so a default stored in the record by one of them
    // would show up as an extra key in the comparison that follows.
    c.check(m);
    EXPECT_EQ(*marshalFields(m), c.doc);
  }

  // Built by hand rather than decoded, to show that the fallbacks come from the record itself and
  // give way once scope and reach are set.
  Offer offer;
  offer.Name = "shop-api";
  EXPECT_EQ(offer.At(), "node");
  EXPECT_FALSE(offer.MachineReach());
  offer.Scope = "vorl";
  offer.Reach = "machine";
  EXPECT_EQ(offer.At(), "vorl");
  EXPECT_TRUE(offer.MachineReach());
}

}  // namespace
}  // namespace vorl::sdk::catalogue
