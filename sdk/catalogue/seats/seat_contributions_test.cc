/*
 * Pins the exact sentences, and their order, that the contribution and placeholder checks give for
 * small manifests of one module called m. The larger tests are tables: each case holds a fragment
 * of JSON, which helpers build into a manifest, and the full list of sentences expected from it.
 * An empty list means the manifest is accepted. The last two tests call the seat lookup and the
 * quoting function directly. The expectations rest on the real seat and capability tables, so a
 * change to the bar's shape or to the known capabilities shows up here as well.
 */
#include "sdk/catalogue/seats/seat_contributions.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

using platform::tmpl::Value;

// One row of a table test. The loops compare the whole list, so a missing sentence, an extra one
// or a changed order fails the case.
struct Case {
  std::string name;
  // The manifest's members after "module":"m".
  std::string members;
  Texts want;
};

// Adds the comma only when members follow, so that an empty fragment still gives the valid object
// {"module":"m"}.
Manifest moduleM(std::string_view members) {
  return manifestOf(R"({"module":"m")" + std::string(members.empty() ? "" : ",") + std::string(members) + "}");
}

// A contribution to the bar with the block data given.
std::string block(std::string_view data) {
  // The data is pasted in unquoted, so a case passes a complete JSON value, and {} stands for data
  // without members.
  return R"("contributions":[{"seat":"node-bar","kind":"block","data":)" + std::string(data) + "}]";
}

// The opening that shapedProblems gives its sentences for the contribution at index 0. Sentences
// about state, capability or directories number the contribution but do not all use this form.
const std::string kLead = "m's contribution 1 to node-bar (block)";

// Covers the checks made outside a shape, and which of them combine. A blank contribution of an
// unknown kind gives two sentences, the kind first and then the content. A known capability on a
// kind the bar does not receive gives only the sentence about the kind, because the test for
// offered kinds needs a kind that was found.
TEST(SeatContributionProblems, EachFaultOfAContributionIsOneSentence) {
  // In the directory cases a text naming gone, data and f yields a single sentence, about f: the
  // last unknown name is the one reported. There f is declared, but as a file, so it does not
  // count as a directory. The sentence lists the declared directories as cache, then data,
  // although the manifest gives them the other way round.
  const std::vector<Case> cases = {
      {"a text contribution that is sound",
       R"("contributions":[{"seat":"node-hotkeys","kind":"trigger","content":"x"}])",
       {}},
      {"a kind the bar does not receive, blank",
       R"("contributions":[{"seat":"node-bar","kind":"trigger","content":" \n"}])",
       {"m's contribution 1 to node-bar is of the kind \"trigger\"; it receives block (dalme/hq ADR 0212)",
        "m's contribution 1 has no content"}},
      {"a seat the vorl does not define",
       R"("contributions":[{"seat":"nope","kind":"x"}])",
       {"m's contribution 1 is to the seat \"nope\", which the vorl does not define",
        "m's contribution 1 has no content"}},
      {"data to a text kind",
       R"("contributions":[{"seat":"node-hotkeys","kind":"trigger","data":{"a":1}}])",
       {"m's contribution 1 has data; node-hotkeys receives trigger as text, given as `content`"}},
      {"data to a seat the vorl does not define",
       R"("contributions":[{"seat":"nope","kind":"x","data":{"a":1}}])",
       {"m's contribution 1 is to the seat \"nope\", which the vorl does not define",
        "m's contribution 1 has data; nope receives x as text, given as `content`"}},
      {"numbered from 1 in list order",
       R"("contributions":[{"seat":"node-hotkeys","kind":"trigger","content":"x"},)"
       R"({"seat":"node-hotkeys","kind":"trigger"}])",
       {"m's contribution 2 has no content"}},

      {"a capability in capitals",
       R"("contributions":[{"seat":"node-hotkeys","kind":"trigger","content":"x","if-capability":"Battery"}])",
       {"m's contribution 1 is if-capability \"Battery\", which is not a capability's name"}},
      {"a capability no machine reports",
       R"("contributions":[{"seat":"node-hotkeys","kind":"trigger","content":"x","if-capability":"solar"}])",
       {"m's contribution 1 is if-capability \"solar\", which no machine reports; the node-engine detects battery, "
        "container-groups, container-runtime, file-references, firewall, graphical-session, overlay, "
        "package-manager, power-meter, privileged, seat, service-manager, uplink-dhcpcd, uplink-networkmanager, "
        "uplink-systemd-networkd, user-namespaces, virtualisation"}},
      {"a capability on a kind the seat does not offer",
       R"("contributions":[{"seat":"node-hotkeys","kind":"trigger","content":"x","if-capability":"battery"}])",
       {"m's contribution 1 to node-hotkeys (trigger) is if-capability battery; only a kind the seat offers may be "
        "left out where a machine lacks something (dalme/hq ADR 0255)"}},
      {"a capability on a kind the seat does not receive",
       R"("contributions":[{"seat":"node-bar","kind":"clock","content":"x","if-capability":"battery"}])",
       {"m's contribution 1 to node-bar is of the kind \"clock\"; it receives block (dalme/hq ADR 0212)"}},
      {"a capability on an offered kind",
       R"("contributions":[{"seat":"node-bar","kind":"block","if-capability":"battery",)"
       R"("data":{"bar":"top","place":"status","shows":"battery"}}])",
       {}},

      {"a directory the module declares",
       R"("resources":[{"id":"data","type":"directory"}],)"
       R"("contributions":[{"seat":"node-backup","kind":"backup","content":"${dir:data}/db"}])",
       {}},
      {"directories the module does not declare, the last one named",
       R"("resources":[{"id":"data","type":"directory"},{"id":"cache","type":"directory"},{"id":"f","type":"file"}],)"
       R"("contributions":[{"seat":"node-backup","kind":"backup","content":"${dir:gone} ${dir:data} ${dir:f}"}])",
       {"m's contribution 1: m says ${dir:f}, and m declares no directory \"f\". It declares \"cache\" or \"data\""}},
      {"a directory when the module declares none",
       R"("contributions":[{"seat":"node-backup","kind":"data","content":"${dir:a}"}])",
       {"m's contribution 1: m says ${dir:a}, and m declares no directory \"a\". It declares nothing"}},
      {"directories are not looked at for a kind that names none",
       R"("contributions":[{"seat":"node-hotkeys","kind":"trigger","content":"${dir:a}"}])",
       {}},
  };
  for (const Case& c : cases) {
    // Puts the case's name into the failure message. EXPECT_EQ does not stop the loop, so one run
    // shows each failing case.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seatContributionProblems(moduleM(c.members)), c.want);
  }
}

// Covers what happens once the kind is found to have a shape: content beside data, the place
// fields, the order and the shape's own check. Most cases change one member of a sound block, so
// the sentence expected can be traced to that member.
TEST(SeatContributionProblems, DataOfTheBarBlockIsCheckedAgainstItsShape) {
  // The order cases sit on both sides of the limits: 7 and 7.0 are accepted, while -1, 7.5 and 100
  // are not. The string "7" is printed without quotes, so its sentence reads "order 7" even though
  // the value is refused for being text. Cases without an order expect no sentence about it.
  const std::vector<Case> cases = {
      {"order 7", block(R"({"bar":"top","place":"status","shows":"battery","order":7})"), {}},
      {"order 7.0", block(R"({"bar":"top","place":"status","shows":"battery","order":7.0})"), {}},
      {"order 7.5",
       block(R"({"bar":"top","place":"status","shows":"battery","order":7.5})"),
       {kLead + " says order 7.5; it is a whole number from 0 to 99"}},
      {"order -1",
       block(R"({"bar":"top","place":"status","shows":"battery","order":-1})"),
       {kLead + " says order -1; it is a whole number from 0 to 99"}},
      {"order 100",
       block(R"({"bar":"top","place":"status","shows":"battery","order":100})"),
       {kLead + " says order 100; it is a whole number from 0 to 99"}},
      {"order as a string",
       block(R"({"bar":"top","place":"status","shows":"battery","order":"7"})"),
       {kLead + " says order 7; it is a whole number from 0 to 99"}},
      {"order null",
       block(R"({"bar":"top","place":"status","shows":"battery","order":null})"),
       {kLead + " says order <nil>; it is a whole number from 0 to 99"}},
      {"content and no data",
       R"("contributions":[{"seat":"node-bar","kind":"block","content":"x"}])",
       {kLead + " has content; this kind is data, given as `data` (dalme/hq ADR 0255)", kLead + " has no data"}},
      {"an empty data object is no data", block("{}"), {kLead + " has no data"}},
      {"no bar",
       block(R"({"place":"status","shows":"battery"})"),
       {kLead + " says bar \"<nil>\"; it is one of bottom, top"}},
      {"a bar that is not text and a place not among the values",
       block(R"({"bar":5,"place":"middle","shows":"battery"})"),
       {kLead + " says bar \"5\"; it is one of bottom, top",
        kLead + " says place \"middle\"; it is one of resources, status"}},
      {"the shape's own check, behind the lead",
       block(R"({"bar":"top","place":"status","shows":"clock"})"),
       {kLead + ": a block shows clock; it shows one of battery, command, state"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seatContributionProblems(moduleM(c.members)), c.want);
  }
}

// Covers the state a block shows, which takes two things at once: the read must name module m, and
// m must declare that state. The key is a separate matter, so a bad key beside another module's
// state gives two sentences.
TEST(SeatContributionProblems, ABlockShowsOnlyTheModulesOwnState) {
  // Builds the members for a block that shows the given state. With declares set, the manifest
  // also declares the state power, so m.power is sound in one case and refused in another by that
  // flag alone.
  auto showing = [](std::string_view state, std::string_view key, bool declares) {
    std::string options = R"({"state":")" + std::string(state) + "\"";
    // An empty key leaves the member out altogether, which is how a case shows a state without a
    // key.
    if (!key.empty()) options += R"(,"key":")" + std::string(key) + "\"";
    return (declares ? std::string(R"("state":[{"name":"power"}],)") : std::string()) +
           block(R"({"bar":"top","place":"status","shows":"state","options":)" + options + "}}");
  };
  const std::string own =
      "m's contribution 1 shows the state %s, which m does not keep; a module offers its own "
      "state only (dalme/hq ADR 0260)";
  auto ownSentence = [&](std::string_view read) {
    std::string s = own;
    // Replaces the two characters of the "%s" with the read. The pattern holds just one such mark,
    // so the first match is the right one.
    s.replace(s.find("%s"), 2, read);
    return s;
  };
  const std::vector<Case> cases = {
      {"its own declared state", showing("m.power", "", true), {}},
      {"its own declared state under a key", showing("m.power", "a-machine", true), {}},
      {"a state it does not declare", showing("m.power", "", false), {ownSentence("m.power")}},
      {"another module's state", showing("other.power", "", true), {ownSentence("other.power")}},
      {"a read without a dot",
       showing("power", "", true),
       {"m's contribution 1 shows state \"power\" does not name a module and its state: a read is <module>.<name>"}},
      {"a key with a capital",
       showing("m.power", "Key", true),
       {"m's contribution 1 shows the key \"Key\"; a key is lower-case letters, digits and hyphens"}},
      {"a key with a capital beside another module's state",
       showing("other.power", "Key", true),
       {ownSentence("other.power"),
        "m's contribution 1 shows the key \"Key\"; a key is lower-case letters, digits and hyphens"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seatContributionProblems(moduleM(c.members)), c.want);
  }
}

// A manifest of module m that claims the bar, with one file whose content is
// the text given.
std::string fileWith(std::string_view field, std::string_view text, bool claims = true) {
  // The claims fragment ends in a comma because the resources always follow it; leaving it out
  // gives a module that holds no seat. Field and text are pasted in without escaping, so neither
  // may contain a quote or a backslash.
  return std::string(claims ? R"("claims":[{"name":"node-bar"}],)" : "") + R"("resources":[{"id":"f","type":"file",")" +
         std::string(field) + R"(":")" + std::string(text) + R"("}])";
}

// Covers each way a placeholder can be refused, and the faults that are reported together. An
// unclaimed seat with a bad where text gives two sentences, the where text first.
TEST(SeatPlaceholderProblems, EachPlaceholderInAFilesContentIsChecked) {
  // The shared start of the sentences about a narrowed placeholder; a case adds the where text,
  // the closing brace and the fault.
  const std::string bad = "m's resource f names ${contribution:node-bar:block:";
  // In the trailing comma case the field name is empty, which is why its sentence reads "narrows
  // by , and". In the last case unit is written before content but reported after it, since fields
  // are taken by name. Its args list holds a placeholder too, yet gives no sentence, because only
  // string fields are searched. The missing id is printed as <nil>.
  const std::vector<Case> cases = {
      {"unnarrowed", fileWith("content", "${contribution:node-bar:block}"), {}},
      {"an empty where text", fileWith("content", "${contribution:node-bar:block:}"), {}},
      {"narrowed by both fields", fileWith("content", "${contribution:node-bar:block:place=status,bar=top}"), {}},
      {"three in a path, one sentence",
       fileWith("path", "/a/${contribution:node-bar:block}${contribution:x}${contribution:y:z}"),
       {"m's resource f names ${contribution:node-bar:block} in its path; contributions are placed only in a "
        "file's content"}},
      {"no kind",
       fileWith("content", "${contribution:node-bar}"),
       {"m's resource f names ${contribution:node-bar}; a contribution is ${contribution:<seat>:<kind>} (node-bar: "
        "it receives block)"}},
      {"a kind the seat does not receive",
       fileWith("content", "${contribution:node-bar:clock:bar=x}"),
       {"m's resource f names ${contribution:node-bar:clock:bar=x}; a contribution is "
        "${contribution:<seat>:<kind>} (node-bar: it receives block)"}},
      {"a seat the vorl does not define",
       fileWith("content", "${contribution:nope:x}"),
       {"m's resource f names ${contribution:nope:x}; a contribution is ${contribution:<seat>:<kind>} (the vorl "
        "defines no seat \"nope\")"}},
      {"a field named twice",
       fileWith("content", "${contribution:node-bar:block:bar=top,bar=bottom}"),
       {bad + "bar=top,bar=bottom}: \"bar=top,bar=bottom\" names bar twice"}},
      {"a trailing comma",
       fileWith("content", "${contribution:node-bar:block:bar=top,}"),
       {bad + "bar=top,}: \"bar=top,\" narrows by , and block is placed by bar, place"}},
      {"a value not among the field's",
       fileWith("content", "${contribution:node-bar:block:bar=middle}"),
       {bad + "bar=middle}: \"bar=middle\" says bar=middle; bar is one of bottom, top"}},
      {"a pair without =",
       fileWith("content", "${contribution:node-bar:block:side}"),
       {bad + "side}: \"side\" narrows by side, and block is placed by bar, place"}},
      {"a field the shape lacks",
       fileWith("content", "${contribution:node-bar:block:colour=red}"),
       {bad + "colour=red}: \"colour=red\" narrows by colour, and block is placed by bar, place"}},
      {"a text kind narrowed",
       R"("claims":[{"name":"node-hotkeys"}],"resources":[{"id":"f","type":"file",)"
       R"("content":"${contribution:node-hotkeys:trigger:a=b}"}])",
       {"m's resource f names ${contribution:node-hotkeys:trigger:a=b}: trigger is text, which a placeholder does "
        "not narrow"}},
      {"a seat the module does not claim",
       fileWith("content", "${contribution:node-bar:block}", false),
       {"m's resource f names ${contribution:node-bar:block} and m does not claim node-bar; every module's "
        "contributions to a seat are placed by its holder alone (dalme/hq ADR 0212)"}},
      {"not claimed and a faulty where text",
       fileWith("content", "${contribution:node-bar:block:bar=middle}", false),
       {bad + "bar=middle}: \"bar=middle\" says bar=middle; bar is one of bottom, top",
        bad + "bar=middle} and m does not claim node-bar; every module's contributions to a seat are placed by its "
              "holder alone (dalme/hq ADR 0212)"}},
      {"every placeholder of the content, in order",
       fileWith("content", "${contribution:node-bar:block:bar=up} and ${contribution:nope:x}"),
       {bad + "bar=up}: \"bar=up\" says bar=up; bar is one of bottom, top",
        "m's resource f names ${contribution:nope:x}; a contribution is ${contribution:<seat>:<kind>} (the vorl "
        "defines no seat \"nope\")"}},
      {"fields in bytewise order, lists not searched, no id",
       R"("claims":[{"name":"node-bar"}],"resources":[{"type":"file","unit":"${contribution:u}",)"
       R"("content":"${contribution:node-bar:block:bar=up}","args":["${contribution:a}"]}])",
       {"m's resource <nil> names ${contribution:node-bar:block:bar=up}: \"bar=up\" says bar=up; bar is one of "
        "bottom, top",
        "m's resource <nil> names ${contribution:u} in its unit; contributions are placed only in a file's "
        "content"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept in a variable because the resource passed below is an element of its list and has to
    // outlive the call.
    Manifest m = moduleM(c.members);
    // An ASSERT, which ends the whole test, since taking the front of an empty list would be
    // undefined.
    ASSERT_EQ(m.Resources.size(), 1u);
    EXPECT_EQ(seatPlaceholderProblems(m, m.Resources.front()), c.want);
  }
}

// Shows the three outcomes of the lookup: seat and kind found, a known seat without the kind, and
// an unknown seat.
TEST(Receivable, LooksUpTheSeatAndItsKind) {
  Receiving bar = receivable("node-bar", "block");
  ASSERT_TRUE(bar.found());
  EXPECT_EQ(bar.seat->Name, "node-bar");
  EXPECT_EQ(bar.receivable->Kind, "block");
  // The block kind has a shape and can still be collected as text, while trigger, further down, is
  // a text kind without a shape and answers false.
  EXPECT_TRUE(collectableAsText(*bar.receivable));
  EXPECT_EQ(placeFields(*bar.receivable->Shape), (Texts{"bar", "place"}));

  Receiving other = receivable("node-bar", "trigger");
  EXPECT_FALSE(other.found());
  // The seat stays set although the kind is not received; the sentences rely on this to list what
  // the seat does receive.
  EXPECT_NE(other.seat, nullptr);
  Receiving none = receivable("nope", "block");
  EXPECT_EQ(none.seat, nullptr);
  EXPECT_FALSE(none.found());

  Receiving trigger = receivable("node-hotkeys", "trigger");
  ASSERT_TRUE(trigger.found());
  EXPECT_FALSE(collectableAsText(*trigger.receivable));

  // An empty list of kinds has a wording of its own, so no sentence ends in a bare "it receives".
  EXPECT_EQ(kindsOf(*SeatNamed("vorl-controller")), "it receives no contributions");
  EXPECT_EQ(kindsOf(*SeatNamed("node-backup")), "it receives backup, data");
}

// Covers the two steps in turn: the value is put in its default text form, then that text is
// escaped as a JSON string.
TEST(Quote, WritesTheDefaultTextFormAsAJsonString) {
  EXPECT_EQ(quote(Value::String("a<b")), "\"a\\u003cb\"");
  // The hex escape in the input ends at 7f only because y is not a hex digit; a letter from a to f
  // there would be read as part of it.
  EXPECT_EQ(quote(Value::String("x\x7fy")), "\"x\\u007fy\"");
  // A number comes out as a quoted string, and the float 5 has no decimal point in its text form.
  EXPECT_EQ(quote(Value::Float(5)), "\"5\"");
  // An empty value is not an error: its text form is <nil>, whose angle brackets are then escaped
  // like those of other text.
  EXPECT_EQ(quote(Value()), "\"\\u003cnil\\u003e\"");
}

}  // namespace
}  // namespace vorl::sdk::catalogue
