/*
 * Pins the verbs the built-in seats serve: how many, in what order, which a holder must serve, and
 * how their inputs and descriptions read. Most tests look a verb up in the finished seats table
 * through seat and verb, and compare it with text written out here; the last test calls the list
 * makers directly. Lookups that fail record a failure and hand back an empty object, so one
 * missing name does not end the run. Inputs are compared as JSON text, so a change in a property's
 * description shows up as well as a change in its type.
 */
#include "sdk/catalogue/seats/seat_verbs.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/seats/graphical_seats.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {
namespace {

// A missing seat is recorded as a failure and answered with an empty seat, so callers can read the
// result without a null check. The empty seat is static because a reference to it is returned.
const Seat& seat(std::string_view name) {
  const Seat* s = SeatNamed(name);
  if (s == nullptr) ADD_FAILURE() << "no seat " << name;
  static const Seat none;
  return s != nullptr ? *s : none;
}

// Returns a reference into the seats table, or an empty verb after recording a failure. For an
// unknown seat two failures appear, one for the seat and one for the verb.
const Verb& verb(std::string_view seatName, std::string_view name) {
  for (const Verb& v : seat(seatName).Serves) {
    if (v.Name == name) return v;
  }
  ADD_FAILURE() << "no verb " << name << " of " << seatName;
  static const Verb none;
  return none;
}

// With mustOnly, optional verbs are left out and the rest keep their order; without it every name
// is given.
Texts names(const std::vector<Verb>& verbs, bool mustOnly) {
  Texts out;
  for (const Verb& v : verbs) {
    if (!mustOnly || !v.Optional) out.push_back(v.Name);
  }
  return out;
}

// The verb's input schema as JSON text, the form the expectations below are written in.
std::string inputOf(std::string_view seatName, std::string_view name) { return *toJson(verb(seatName, name).Input); }

// A schema without "required" gives an empty list, the same as an empty "required" would; a test
// that must tell them apart has to look at the schema itself.
Texts required(const Verb& v) {
  Texts out;
  if (auto r = v.Input.find("required"); r != v.Input.end()) {
    for (const json::Any& item : r->second.Items()) out.push_back(item.AsString());
  }
  return out;
}

// Goes through the seats table and not through the rows, so a seat that gains verbs without a row
// here fails against an expected 0.
TEST(SeatVerbs, EverySeatServesItsCountAndAHolderMustServeTheRest) {
  struct Case {
    std::string seat;
    size_t verbs;
    // Counts the verbs that are not optional: vorl-delivery has 13 verbs and 7 of these, so 6 are
    // optional; vorl-vault has 8 and none.
    size_t mustServe;
  };
  // Every seat of the table; a seat not named serves nothing.
  const std::vector<Case> cases = {
      {"vorl-controller", 63, 63},
      {"vorl-store", 2, 2},
      {"vorl-vault", 8, 0},
      {"vorl-config", 1, 0},
      {"vorl-provisioner", 1, 0},
      {"vorl-delivery", 13, 7},
      {"node-build-go", 3, 3},
      {"node-build-node", 3, 3},
      {"node-build-image", 3, 3},
      {"node-hostname", 3, 3},
      {"node-intrusion-prevention", 4, 4},
      {"node-packet-filter", 3, 3},
      {"node-service-manager", 12, 11},
      {"node-login-shell", 1, 0},
      {"node-backup", 3, 3},
      {"node-uplink", 2, 0},
      {"node-resolver", 3, 3},
      {"node-nfs-server", 5, 5},
      {"node-mounts", 5, 5},
      {"node-reads", 6, 6},
      {"node-files", 17, 17},
      {"node-login-manager", 1, 1},
      {"node-display-server", 2, 2},
      {"node-display-session", 3, 3},
      {"node-terminal-emulator", 1, 1},
      {"node-launcher", 2, 1},
      {"node-notifier", 2, 2},
      {"node-lock-screen", 1, 1},
      {"node-clipboard", 2, 2},
  };
  // The map points into cases, which must stay alive and unchanged while it is read.
  std::map<std::string, const Case*> byName;
  for (const Case& c : cases) byName[c.seat] = &c;
  for (const Seat& s : seatTable().seats) {
    SCOPED_TRACE(s.Name);
    auto c = byName.find(s.Name);
    // A seat with no row is expected to have no verbs, so both counts fall back to 0.
    EXPECT_EQ(s.Serves.size(), c == byName.end() ? 0 : c->second->verbs);
    EXPECT_EQ(names(s.Serves, true).size(), c == byName.end() ? 0 : c->second->mustServe);
    for (const Verb& v : s.Serves) {
      // These hold for every verb of every seat: a description is present, no output schema is
      // given, and the input is an object schema whose "properties" is present even when the verb
      // takes nothing.
      EXPECT_FALSE(v.Description.empty()) << v.Name;
      EXPECT_TRUE(v.Output.empty()) << v.Name;
      EXPECT_EQ(v.Input.at("type").AsString(), "object") << v.Name;
      EXPECT_TRUE(v.Input.at("properties").IsObject()) << v.Name;
    }
  }
  // A seat listed twice would overwrite its first row in the map, which makes the map smaller than
  // the list.
  EXPECT_EQ(byName.size(), cases.size());
}

// Order is part of what is pinned, so a verb added in the middle of a list fails here even when
// the counts have been updated.
TEST(SeatVerbs, ListsKeepTheirOrder) {
  // All names are asked for, since the vault seat has no verb a holder must serve and the shorter
  // list would be empty.
  EXPECT_EQ(names(seat("vorl-vault").Serves, false),
            (Texts{"get", "accept", "secret-ask", "issued", "rotate", "move-in", "node-key", "move-asks"}));
  // The same seat is read twice: first the 7 verbs a holder must serve, then all 13. The 6 that
  // only the second list has are times, what-if, checks, release, stop and retire-history.
  EXPECT_EQ(names(seat("vorl-delivery").Serves, true),
            (Texts{"deliveries", "show", "groups", "table", "stalled", "recheck", "close"}));
  EXPECT_EQ(names(seat("vorl-delivery").Serves, false),
            (Texts{"deliveries", "times", "show", "groups", "what-if", "checks", "table", "stalled", "recheck",
                   "release", "stop", "close", "retire-history"}));
  EXPECT_EQ(names(seat("node-files").Serves, false),
            (Texts{"stat", "readlink", "list", "read", "search", "account", "write", "copy", "move", "delete", "mkdir",
                   "chmod", "chown", "upload", "download", "trash", "restore"}));
  // Only the verbs a holder must serve, 11 of the seat's 12; the one left out is failed.
  EXPECT_EQ(names(seat("node-service-manager").Serves, true),
            (Texts{"units", "status", "start", "stop", "restart", "enable", "disable", "journal", "reset-failed",
                   "wanted-by", "unlink-dangling"}));
  const std::vector<Verb>& controller = ControllerVerbs();
  // Stops the test if the length is wrong, because the positions below index the list unchecked,
  // up to 62, the last of 63.
  ASSERT_EQ(controller.size(), 63u);
  struct At {
    size_t index;
    std::string name;
  };
  // A sample of positions stands in for the full list. Since the first, the last and several
  // between are fixed, a verb inserted or moved across one of them shifts a name away from its
  // index.
  for (const At& at : std::vector<At>{{0, "tools"},
                                      {8, "plans"},
                                      {9, "delivery-plan"},
                                      {21, "push"},
                                      {31, "queue"},
                                      {41, "warranted"},
                                      {55, "build"},
                                      {57, "held"},
                                      {62, "images"}}) {
    EXPECT_EQ(controller[at.index].Name, at.name);
  }
  // A verb that several seats serve is its own in each.
  EXPECT_NE(verb("node-notifier", "history").Description, verb("node-clipboard", "history").Description);
}

// A removed verb stays in its seat's list so that a call to it can be refused by name. The loops
// take their names from the vocabulary, so a row added there is covered without a change here.
TEST(SeatVerbs, RemovedVerbsKeepTheirRowsAndNameTheirReplacement) {
  const Vocabulary& tables = vocabulary();
  const std::string r6 = "Removed in R6 (ADR 0539): refused by name, naming its replacement: ";
  for (const auto& [name, replacement] : tables.RemovedControllerVerbs) {
    SCOPED_TRACE(name);
    const Verb& v = verb("vorl-controller", name);
    EXPECT_EQ(v.Description, r6 + replacement);
    // Removed verbs of the controller still have to be served; those of the delivery seat, further
    // down, are optional.
    EXPECT_FALSE(v.Optional);
    // The old parameters are gone: a removed verb takes an object with no properties.
    EXPECT_EQ(*toJson(v.Input), R"({"properties":{},"type":"object"})");
    EXPECT_TRUE(v.Replaces.empty());
  }
  for (const auto& [name, replacement] : tables.RemovedDeliveryVerbs) {
    SCOPED_TRACE(name);
    const Verb& v = verb("vorl-delivery", name);
    EXPECT_EQ(v.Description, r6 + replacement);
    EXPECT_TRUE(v.Optional);
  }
  // The loops above read the replacement from the same table as the verb does, so they would
  // accept any wording. These two spell the full sentence out.
  EXPECT_EQ(verb("vorl-controller", "plans").Description,
            "Removed in R6 (ADR 0539): refused by name, naming its replacement: the delivery view (zib-delivery): "
            "each machine's want and have, read from the assigner's wants and the node-engine's haves");
  EXPECT_EQ(verb("vorl-delivery", "times").Description,
            "Removed in R6 (ADR 0539): refused by name, naming its replacement: the delivery view (zib-delivery): "
            "each machine's want and have, and since when");

  // Verbs removed in other rounds carry their own opening, so they cannot be rows of
  // RemovedControllerVerbs, for which the loop above expects the R6 one.
  const std::string r4g = "Removed in R4g (ADR 0525 §9): refused by name, naming its replacement";
  struct Case {
    std::string name;
    std::string description;
  };
  // Some of these name a replacement after a colon, while delivery-plan, build and replay end
  // without one. The comparison is exact, so a text added to those has to be added here too.
  for (const Case& c : std::vector<Case>{
           {"delivery-plan", "Removed in R4e (ADR 0501 §5 / ADR 0503 §3): refused by name, naming its replacement"},
           {"build", "Removed in R4e (ADR 0501 §5 / ADR 0503 §3): refused by name, naming its replacement"},
           {"queue", r4g + ": the build seats' backlog in the delivery view"},
           {"replay", r4g},
           {"kill", r4g + ": a build seat's ask ends where it runs"},
           {"resume", r4g + ": <node>/node-build-<language>.resume"},
       }) {
    SCOPED_TRACE(c.name);
    const Verb& v = verb("vorl-controller", c.name);
    EXPECT_EQ(v.Description, c.description);
    EXPECT_FALSE(v.Optional);
    EXPECT_EQ(*toJson(v.Input), R"({"properties":{},"type":"object"})");
  }
}

// Checks the order as well as the members: pin asks for node, provision, from, module, which is
// not alphabetical. An empty list means that the verb can be called with no arguments.
TEST(SeatVerbs, RequiredListsKeepTheirOrder) {
  struct Case {
    std::string seat;
    std::string verb;
    Texts required;
  };
  const std::vector<Case> cases = {
      {"vorl-controller", "warranted", {"asker", "ask"}},
      {"vorl-controller", "assign", {"node", "module"}},
      {"vorl-controller", "pin", {"node", "provision", "from", "module"}},
      {"vorl-controller", "give", {"node", "module", "secret", "at"}},
      {"vorl-controller", "delivery-check", {"members"}},
      {"vorl-controller", "hand-act", {"what", "why", "cause"}},
      {"vorl-controller", "tools", {}},
      {"vorl-store", "query", {"database", "sql"}},
      {"vorl-vault", "get", {"name", "public_key"}},
      {"vorl-vault", "accept", {}},
      {"vorl-delivery", "checks", {"repository"}},
      {"vorl-delivery", "close", {"id", "why"}},
      {"node-intrusion-prevention", "ban", {"ip", "jail"}},
      {"node-intrusion-prevention", "unban", {"ip"}},
      {"node-hostname", "add", {"address", "names"}},
      {"node-backup", "backed-up", {}},
      {"node-backup", "now", {}},
      {"node-backup", "restore", {"module"}},
      {"node-service-manager", "units", {}},
      {"node-service-manager", "journal", {"unit"}},
      {"node-service-manager", "unlink-dangling", {"unit", "why"}},
      {"node-service-manager", "failed", {}},
      {"node-resolver", "route", {"link", "domains", "servers"}},
      {"node-reads", "search", {"text", "path"}},
      {"node-files", "write", {"path", "content", "reason"}},
      {"node-files", "restore", {"id", "reason"}},
      {"node-files", "download", {"bucket", "key", "path", "reason"}},
      {"node-files", "upload", {"path", "bucket"}},
      {"node-files", "trash", {}},
      {"node-launcher", "secret", {"module", "secret", "node", "seal_to"}},
      {"node-launcher", "menu", {"choices"}},
      {"node-notifier", "send", {"title"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seat + " " + c.verb);
    // One lookup serves both checks, the list itself and whether the key is present at all.
    const Verb& v = verb(c.seat, c.verb);
    EXPECT_EQ(required(v), c.required);
    // An empty list is left out, never written empty.
    EXPECT_EQ(v.Input.contains("required"), !c.required.empty());
  }
}

// Fixes whole schemas for a choice of property kinds: plain text, a fixed set of values, lists of
// text or of objects, a number, and a property with no type at all.
TEST(SeatVerbs, InputsAsTheyAreWritten) {
  struct Case {
    std::string seat;
    std::string verb;
    std::string input;
  };
  // Keys are written sorted while "required" keeps its own order: warranted has "ask" before
  // "asker" among its properties but "asker" first in the list. The R"j( delimiter is needed
  // because some descriptions hold a closing parenthesis right before a quote, as in "(save and
  // apply only)", which would end a plain raw string.
  const std::vector<Case>
      cases =
          {
              {"vorl-controller", "warranted",
               R"j({"properties":{"ask":{"description":"its ask's id","type":"string"},"asker":{"description":"the module that asked, e.g. code-agent","type":"string"}},"required":["asker","ask"],"type":"object"})j"},
              {"vorl-controller", "assign",
               R"j({"properties":{"build":{"description":"\"true\": also build the module's trunk now","enum":["true","false"],"type":"string"},"module":{"description":"the module","type":"string"},"node":{"description":"the machine","type":"string"}},"required":["node","module"],"type":"object"})j"},
              {"vorl-controller", "root-free",
               R"j({"properties":{"machines":{"description":"the machines to judge, by name: a list, or one text separated by commas","items":{"type":"string"},"type":"array"}},"required":["machines"],"type":"object"})j"},
              {"vorl-config", "config",
               R"j({"properties":{"action":{"description":"list (when not given), set, clear or history","type":"string"},"by":{"description":"who gave the value at the controller's terminal","type":"string"},"key":{"description":"the config key","type":"string"},"limit":{"description":"for history: at most this many, newest","type":"number"},"module":{"description":"a module: its own value, with node","type":"string"},"node":{"description":"a node","type":"string"},"value":{"description":"for set: the value, of the key's type: a number, a string, a boolean, or for a trusted key an object or a list"},"why":{"description":"for set and clear: why","type":"string"}},"type":"object"})j"},
              {"vorl-vault", "move-asks",
               R"j({"properties":{"asks":{"description":"the controller's rows: id, node, module, name, desk, asked_by, opened_at, ended_at, outcome","items":{"type":"object"},"type":"array"}},"type":"object"})j"},
              {"node-launcher", "menu",
               R"j({"properties":{"choices":{"description":"the lines to choose between, in order","items":{"type":"string"},"type":"array"},"prompt":{"description":"what the menu asks (optional)","type":"string"}},"required":["choices"],"type":"object"})j"},
              {"node-display-server", "layout",
               R"j({"properties":{"action":{"description":"list, save or apply","enum":["list","save","apply"],"type":"string"},"name":{"description":"the profile to save or apply (save and apply only)","type":"string"}},"required":["action"],"type":"object"})j"},
              {"node-files", "delete",
               R"j({"properties":{"override":{"description":"a reason, to change a path a module owns anyway (optional)","type":"string"},"path":{"description":"an absolute path","type":"string"},"reason":{"description":"why the file is changed, for the audit trail","type":"string"},"recursive":{"description":"\"true\": delete a directory with what it holds","enum":["true","false"],"type":"string"}},"required":["path","reason"],"type":"object"})j"},
              {"node-service-manager", "restart",
               R"j({"properties":{"scope":{"description":"\"system\" (the default) or \"user\": the operator account's own manager","type":"string"},"unit":{"description":"the unit's name, as the service manager knows it","type":"string"}},"required":["unit"],"type":"object"})j"},
              {"node-service-manager", "failed",
               R"j({"properties":{"scope":{"description":"\"system\" or \"user\": only that manager (both when absent)","type":"string"}},"type":"object"})j"},
              {"node-build-go", "current", R"({"properties":{},"type":"object"})"},
          };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seat + " " + c.verb);
    EXPECT_EQ(inputOf(c.seat, c.verb), c.input);
  }
}

// A switch is a text property whose values are exactly "true" and "false"; the groups below
// separate real switches from properties that only talk about such values.
TEST(SeatVerbs, SwitchesListsAndOtherPropertyKinds) {
  // Gives one property's schema as JSON text. A property that is missing records a failure and
  // gives empty text.
  auto property = [](std::string_view s, std::string_view v, std::string_view p) {
    const json::Any* found = verb(s, v).Input.at("properties").Find(p);
    EXPECT_NE(found, nullptr) << s << " " << v << " " << p;
    return found != nullptr ? *toJson(*found) : std::string();
  };
  const std::string switchValues = R"("enum":["true","false"])";
  // A text "true" described in words is no switch; the free-text options of
  // the file-changing verbs take any text.
  for (auto [s, v, p] : std::vector<std::array<std::string_view, 3>>{{"vorl-controller", "delivery-check", "ready"},
                                                                     {"node-files", "write", "mode"},
                                                                     {"node-files", "chown", "group"},
                                                                     {"node-files", "copy", "override"},
                                                                     {"node-files", "download", "override"}}) {
    // Empty text has no "enum" either, so for this group a missing property is caught by the check
    // inside the lambda and not by this line.
    EXPECT_EQ(property(s, v, p).find("enum"), std::string::npos) << v << " " << p;
  }
  // The kind belongs to the property of one verb and not to its name: chown has a switch in
  // recursive and free text in group.
  for (auto [s, v, p] : std::vector<std::array<std::string_view, 3>>{{"vorl-controller", "token", "adopted"},
                                                                     {"vorl-controller", "settings", "propose"},
                                                                     {"vorl-delivery", "deliveries", "all"},
                                                                     {"node-reads", "search", "case"},
                                                                     {"node-nfs-server", "adopt", "confirm"},
                                                                     {"node-files", "mkdir", "parents"},
                                                                     {"node-files", "chown", "recursive"}}) {
    // The search is for the two values in this order, so a set with a third value or with the two
    // swapped would not pass.
    EXPECT_NE(property(s, v, p).find(switchValues), std::string::npos) << v << " " << p;
  }
  EXPECT_EQ(property("vorl-controller", "held", "references").find(R"("type":"array")") != std::string::npos, true);
  // A choice that is no switch lists its values in order of rising urgency, not sorted, and names
  // the default in words.
  EXPECT_EQ(
      property("node-notifier", "send", "urgency"),
      R"j({"description":"low, normal (the default) or critical","enum":["low","normal","critical"],"type":"string"})j");

  // accept has nine properties and, as the required lists show, none that must be given. For these
  // larger schemas the number of properties is pinned and not the full text.
  const Values& accept = verb("vorl-vault", "accept").Input;
  EXPECT_EQ(accept.at("properties").Members().size(), 9u);
  const Values& issued = verb("vorl-vault", "issued").Input;
  // Stops the test on a wrong count before the property holders is read through pointers.
  ASSERT_EQ(issued.at("properties").Members().size(), 6u);
  EXPECT_EQ(issued.at("properties").Find("holders")->Find("type")->AsString(), "array");
  EXPECT_EQ(verb("vorl-vault", "move-in").Input.at("properties").Members().size(), 14u);
}

// Some descriptions are put together from a verb's own text and a shared sentence. The shared
// sentences are written once here and looked for where the rule puts them, so a change to one of
// them shows in every verb that carries it.
TEST(SeatVerbs, DescriptionsBuiltByRule) {
  const std::string operatorReads =
      " Read as the node's operator account, through sudo -n where its rights do not reach; a place a secret is kept, "
      "or a known credential file, is refused by name.";
  const std::string holderReads =
      "Read as the holder's own account, which holds no secret: a component it may not reach says so.";
  // Both seats have a stat verb, but they read as different accounts: the text for node-reads
  // speaks of the holder's account, and the one for node-files must not, and ends with the
  // operator sentence instead.
  const Verb& readsStat = verb("node-reads", "stat");
  const Verb& filesStat = verb("node-files", "stat");
  EXPECT_NE(readsStat.Description.find(holderReads), std::string::npos);
  EXPECT_EQ(filesStat.Description.find(holderReads), std::string::npos);
  EXPECT_TRUE(filesStat.Description.ends_with("At most 200 paths in one call." + operatorReads));
  // Only the description differs between the two; the parameters and the replaced commands are the
  // same.
  EXPECT_EQ(filesStat.Input, readsStat.Input);
  EXPECT_EQ(filesStat.Replaces, readsStat.Replaces);
  // readlink shows the simple case, in which the node-files text is the whole node-reads text with
  // the operator sentence added.
  EXPECT_EQ(verb("node-files", "readlink").Description, verb("node-reads", "readlink").Description + operatorReads);

  const std::string refuses =
      " Refuses a path a module owns unless override names a reason; done as the node's operator account, through "
      "sudo -n where its rights do not reach.";
  // One full description shows that the verb's own sentence and the shared one are joined by a
  // single space, which the shared text begins with.
  EXPECT_EQ(verb("node-files", "mkdir").Description, "Make a directory." + refuses);
  // A verb that says it refuses an owned path unless override is given must also accept that
  // property, so the text and the schema are checked together.
  for (std::string_view name : {"write", "copy", "move", "delete", "chmod", "chown", "restore"}) {
    const Verb& v = verb("node-files", name);
    EXPECT_TRUE(v.Description.ends_with(refuses)) << name;
    EXPECT_NE(v.Input.at("properties").Find("override"), nullptr) << name;
  }
  // upload and trash take no reason, unlike write, delete, restore and download, where it is
  // required.
  EXPECT_EQ(verb("node-files", "upload").Input.at("properties").Find("reason"), nullptr);
  EXPECT_EQ(verb("node-files", "trash").Input.at("properties").Find("reason"), nullptr);

  // The build seats share their texts, and the word passed to buildSeatVerbs is set in as it
  // stands: "image" stays in lower case, "Go" and "Node" keep their capital.
  EXPECT_EQ(verb("node-build-image", "resume").Description, "Take image asks again on this node.");
  EXPECT_EQ(verb("node-build-go", "current").Description,
            "The Go asks this node runs now (each ask's id, kind, module and when it started), its build capacity, "
            "and whether it is paused, taking no new ask.");
  EXPECT_EQ(verb("node-build-node", "pause").Description,
            "Take no new Node ask on this node until resumed; an ask running here ends in its place. Kept across a "
            "restart of the build module (its pause key). A capacity of 0 is the lasting way to keep a node from "
            "building.");
}

// The first check fixes the order of the written keys: name, description, input, replaces. This
// verb must be served and has no output schema, and the text has no key for either.
TEST(SeatVerbs, AVerbIsWrittenWithItsDescriptionInputAndReplacedCommands) {
  EXPECT_EQ(
      *toJson(verb("vorl-controller", "node")),
      R"({"name":"node","description":"What one machine reported it can do, what it is assigned, and why.",)"
      R"("input":{"properties":{"node":{"description":"the machine's name","type":"string"}},"required":["node"],"type":"object"},)"
      R"("replaces":["hostnamectl","uptime"]})");
  // The replaced commands are plain texts compared in order; they may carry arguments, as here, or
  // placeholders such as <unit> and <node>, as below.
  EXPECT_EQ(verb("node-packet-filter", "rules").Replaces, (Texts{"nft list ruleset", "iptables -L", "iptables-save"}));
  EXPECT_EQ(verb("node-service-manager", "unlink-dangling").Replaces,
            (Texts{"rm ~/.config/systemd/user/*.wants/<unit>", "unlink /etc/systemd/system/*.wants/<unit>"}));
  EXPECT_EQ(verb("node-files", "copy").Replaces, (Texts{"cp", "cp -a", "ssh <node> cp"}));
  // token keeps its place among the verbs a holder must serve, though its description says that a
  // call is refused and where to issue the token instead.
  EXPECT_EQ(verb("vorl-controller", "token").Description,
            "Refused through a verb since dalme/hq ADR 0266: the one-time token a machine joins with is answered to "
            "its caller, and whoever may call a verb includes agents. Issue it at the controller's terminal: "
            "`vorl-controller token issue --new <name> --overlay-key <public half>`.");
}

// The makers must not hand out shared storage, or a change to one seat's verbs would show in
// another's.
TEST(SeatVerbs, EachCallMakesListsOfItsOwn) {
  std::vector<Verb> first = readsVerbs();
  std::vector<Verb> files = filesVerbs();
  // files was made before this change and the list in the next check is made after it, so if only
  // one of them shared storage with first, the two inputs would differ.
  first[0].Input["properties"].Set("extra", json::Any::String("x"));
  EXPECT_EQ(files[0].Input, readsVerbs()[0].Input);
  // A new list equals the one in the seats table, which shows that the table's list has not been
  // altered since it was made.
  EXPECT_EQ(buildSeatVerbs("Go"), seat("node-build-go").Serves);
  // fillSeatVerbs counts on this empty answer for seats without verbs. The second name does have
  // verbs in the seats table, but they come from another maker.
  EXPECT_EQ(sessionSeatVerbs("node-bar").size(), 0u);
  EXPECT_EQ(sessionSeatVerbs("vorl-controller").size(), 0u);
}

}  // namespace
}  // namespace vorl::sdk::catalogue
