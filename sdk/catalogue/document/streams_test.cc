/*
 * Checks the bus declarations of a manifest from the pattern algebra upwards: first whether
 * patterns contain or meet each other, then what streams make of those answers, then how states,
 * grants and process buses are read, written and refused. Most tests walk a table of inputs with
 * their expected results and name the failing row in a trace. Documents are compared as exact
 * text, so member order and omitted members are part of what is checked. Refusals are compared by
 * their full wording, together with the unknown key that can be recovered from them, since the
 * pruning of a manifest is tested here as well.
 */
#include "sdk/catalogue/document/streams.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/document/unknown_fields.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/testing/test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// Shared by the two pattern tests; want answers "is a within b" in the first and "do a and b
// overlap" in the second.
struct PatternCase {
  std::string a, b;
  bool want;
};

// The relation has a direction, so several pairs appear both ways round: "a.b" lies within "a.*",
// but "a.*" does not lie within "a.b", because it also stands for "a.c".
TEST(EventPatterns, WithinHoldsWhenEverySubjectOfTheFirstMatchesTheSecond) {
  // The rows with unequal lengths check both ends of the walk, once with a running out first and
  // once with b. In the last row "a." has an empty second token, which "*" accepts like any other.
  const std::vector<PatternCase> cases = {
      {"a.b", "a.*", true},
      {"a.*", "a.b", false},
      {"a.b.c", "a.**", true},
      // "**" needs at least one token.
      {"a", "a.**", false},
      {"a.**", "a.**", true},
      {"a.**", "a.*", false},
      {"a.*", "a.**", true},
      {"a.b", "a.b.c", false},
      {"a.b.c", "a.b", false},
      {"a.b", "a.b", true},
      {"a.b", "a.c", false},
      {"a.*.c", "a.*.c", true},
      {"a.b.c", "a.*.c", true},
      {"a.*.c", "a.b.c", false},
      {"a.*.c", "a.*.d", false},
      {"a.b.c.d", "a.*.**", true},
      {"a.b", "a.*.**", false},
      {"a", "*", true},
      {"*", "**", true},
      {"**", "*", false},
      {"", "", true},
      {"a.", "a.*", true},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.a + " within " + c.b);
    // The argument order matters here, unlike in the overlap test below.
    EXPECT_EQ(within(c.a, c.b), c.want);
  }
}

// Overlap is weaker than containment: "a.*.c" and "*.b.*" lie in neither direction within each
// other, yet both match "a.b.c".
TEST(EventPatterns, OverlapHoldsWhenSomeSubjectMatchesBoth) {
  // In the row of "a.*" and "a.*.**" the first tokens agree, but "**" asks for a third token that
  // "a.*" does not have, so no subject fits both.
  const std::vector<PatternCase> cases = {
      {"a.*", "a.b", true},
      {"a.b", "a.c", false},
      {"a.**", "a.b.c", true},
      // a has no token where "**" stands.
      {"a", "a.**", false},
      {"a.*", "a.b.c", false},
      {"a.b", "a.b", true},
      {"*.b", "a.*", true},
      {"a.*.c", "a.b.d", false},
      {"a.*.c", "*.b.*", true},
      {"a.**", "b.**", false},
      {"**", "a", true},
      {"a.*", "a.*.**", false},
      {"", "", true},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.a + " overlaps " + c.b);
    // Checked in both orders, so each row also covers the case where the other side holds the
    // wildcard or ends first.
    EXPECT_EQ(patternsOverlap(c.a, c.b), c.want);
    // Whether two patterns meet does not depend on their order.
    EXPECT_EQ(patternsOverlap(c.b, c.a), c.want);
  }
}

// Days() and Cap() supply 7 and 1024 when the document gives no limit, but these defaults stay out
// of the written text: a short document is written back without "max-age-days" and "max-mib".
TEST(StreamDeclaration, ReadsItsObjectWithTheDefaultsAndBusName) {
  struct Case {
    std::string doc;
    std::string written;
    int64_t days, cap;
    std::string busName;
  };
  // The fourth row gives its members in a shuffled order and spells one "Duplicates": names are
  // matched without regard to case here, and the output follows the declaration's own order and
  // spelling. An absent "events" and an empty list stay distinct, as null and [].
  const std::vector<Case> cases = {
      // Events are always written, null when never given.
      {R"({"name":"build-steps"})", R"({"name":"build-steps","events":null})", 7, 1024, "BUILD_STEPS"},
      {R"({"name":"s","events":null})", R"({"name":"s","events":null})", 7, 1024, "S"},
      {R"({"name":"s","events":[]})", R"({"name":"s","events":[]})", 7, 1024, "S"},
      {R"({"Duplicates":2,"max-deliveries":3,"retention":"work-queue","grant":{"events":"o.{key}","config":"t"},)"
       R"("max-mib":512,"max-age-days":14,"events":["o.*"],"name":"a-b-c2"})",
       R"({"name":"a-b-c2","events":["o.*"],"max-age-days":14,"max-mib":512,"grant":{"config":"t","events":"o.{key}"},)"
       R"("retention":"work-queue","max-deliveries":3,"duplicates":2})",
       14, 512, "A_B_C2"},
      // A grant writes both members, empty ones too.
      {R"({"name":"s","grant":{}})", R"({"name":"s","events":null,"grant":{"config":"","events":""}})", 7, 1024, "S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    StreamDeclaration s;
    Status st = json::Unmarshal(c.doc, s);
    // Stops the test here if reading failed, with the reader's error in the message, so the
    // accessors below are not judged on a half-read stream.
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(*toJson(s), c.written);
    EXPECT_EQ(s.Days(), c.days);
    EXPECT_EQ(s.Cap(), c.cap);
    EXPECT_EQ(s.BusName(), c.busName);
  }
  // Called directly as well, for a name with several hyphens and for the empty name, which stays
  // empty.
  EXPECT_EQ(StreamBusName("node-engine-have"), "NODE_ENGINE_HAVE");
  EXPECT_EQ(StreamBusName(""), "");
}

// Uses one pattern of each wildcard kind, so that the single-token limit of "shop.*" and the open
// end of "audit.**" are seen side by side.
TEST(StreamDeclaration, CarriesWhatLiesWithinOneOfItsPatterns) {
  StreamDeclaration s;
  ASSERT_TRUE(json::Unmarshal(R"({"name":"s","events":["shop.*","audit.**"]})", s));
  struct Case {
    std::string pattern;
    bool want;
  };
  // "shop.**" is refused because "shop.*" covers one token only, so "shop.a.b" would be left out.
  // "audit" is refused because "**" needs at least one token behind "audit".
  const std::vector<Case> cases = {
      {"shop.paid", true}, {"shop.*", true},   {"shop.a.b", false}, {"shop.**", false},
      {"audit.x.y", true}, {"audit.**", true}, {"audit", false},    {"billing.paid", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(s.Carries(c.pattern), c.want);
  }
  // A default-built stream has no event list at all, which must mean "carries nothing" rather than
  // a read of an absent list.
  EXPECT_FALSE(StreamDeclaration{}.Carries("shop.paid"));
}

// Separates the two answers of a hearing: which streams may meet the pattern, and whether one of
// them carries it completely.
TEST(StreamDeclaration, StreamsHearingAreThoseThatMayMeetThePattern) {
  // The third stream matches through its second pattern, and the fourth has no events, so it must
  // be passed over without being listed.
  Manifest m = manifestOf(
      R"({"module":"shop","streams":[{"name":"all","events":["shop.*"]},{"name":"orders","events":["shop.order.**"]},)"
      R"({"name":"audit","events":["audit.*","shop.order.paid"]},{"name":"none"}]})");
  struct Case {
    std::string pattern;
    Texts streams;
    bool carried;
  };
  // "shop.order.paid" does not reach the stream "all": "shop.*" allows two tokens and the subject
  // has three. "orders" carries it through "**". For "shop.*" it is the other way round, since the
  // other streams' shop patterns need at least three tokens.
  const std::vector<Case> cases = {
      {"shop.order.paid", {"orders", "audit"}, true},
      {"shop.*", {"all"}, true},
      // Meeting a stream without lying within it.
      {"shop.**", {"all", "orders", "audit"}, false},
      {"billing.*", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Hearing h = StreamsHearing(m, c.pattern);
    Texts names;
    // Reduces the streams to their names; comparing them as a list also checks that the declared
    // order is kept.
    for (const StreamDeclaration& s : h.Streams) names.push_back(s.Name);
    EXPECT_EQ(names, c.streams);
    EXPECT_EQ(h.Carried, c.carried);
  }
}

TEST(StreamGrant, GrantedFillsTheFirstKeyOnly) {
  struct Case {
    std::string events, value, want;
  };
  // Covers two placeholders, of which the second stays, no placeholder, an empty value that leaves
  // "shop.", and a misspelt placeholder that is left as text.
  const std::vector<Case> cases = {
      {"shop.{key}.*", "acme", "shop.acme.*"}, {"{key}.{key}", "acme", "acme.{key}"},
      {"shop.all", "acme", "shop.all"},        {"shop.{key}", "", "shop."},
      {"shop.{ke}", "acme", "shop.{ke}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma in the initialiser would otherwise split the macro's arguments.
    EXPECT_EQ((StreamGrant{"t", c.events}.Granted(c.value)), c.want);
  }
}

// The form of the input is not remembered. A state given as an object with only its name, or with
// zero and false spelled out, is written as the plain name.
TEST(StateDeclaration, ReadsBothFormsAndWritesTheShortOneWhenNothingElseIsSet) {
  struct Case {
    std::string doc;
    std::string written;
  };
  // The long rows show that one member beyond the name is enough to keep the object, and that
  // unset members are then left out of it.
  const std::vector<Case> cases = {
      {R"("carts")", R"("carts")"},
      {R"( "carts" )", R"("carts")"},
      {R"({"name":"carts"})", R"("carts")"},
      {R"({"name":"carts","per-machine":false,"history":0})", R"("carts")"},
      {R"({"name":"carts","history":5})", R"({"name":"carts","history":5})"},
      {R"({"key-ttl":true,"name":"carts"})", R"({"name":"carts","key-ttl":true})"},
      {R"({"KEY-TTL":true,"per-machine":true,"ttl-seconds":60,"history":2,"name":"c"})",
       R"({"name":"c","history":2,"ttl-seconds":60,"per-machine":true,"key-ttl":true})"},
      // null takes the object path and reads as the zero declaration.
      {"null", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    StateDeclaration state;
    Status st = json::Unmarshal(c.doc, state);
    ASSERT_TRUE(st) << st.error().Text();
    // Writing is the check on reading: a member that was lost on the way in would be missing from
    // the text here.
    EXPECT_EQ(*toJson(state), c.written);
  }
}

// Places the short and the long form in one list, so that each entry must choose its form for
// itself.
TEST(StateDeclaration, ShortAndLongFormsRoundTripThroughAManifest) {
  // Already in the order and layout that the writer uses, which is what allows the byte comparison
  // at the end.
  const std::string doc = R"({"module":"shop","state":["carts",{"name":"orders","history":5}],)"
                          R"("streams":[{"name":"jobs","events":["shop.job.*"],"retention":"work-queue"}]})";
  Manifest m = manifestOf(doc);
  // An ASSERT, since the two entries are indexed right below.
  ASSERT_EQ(m.State.size(), 2u);
  EXPECT_EQ(m.State[0].Name, "carts");
  EXPECT_EQ(m.State[1].History, 5);
  EXPECT_EQ(*marshalFields(m), doc);
}

// Each refusal starts with the sentence of the declaration that failed, followed by the JSON
// cause. The sentences are repeated here in full, so adding a member to a declaration means
// changing them here too.
TEST(BusDeclarations, RefuseWithTheirOwnWordsAndKeepAnUnknownKeyFindable) {
  const std::string state = "a state is either a name or {name, history, ttl-seconds, per-machine, key-ttl}: ";
  const std::string stream =
      "a stream is {name, events, max-age-days, max-mib, grant, retention, max-deliveries, duplicates}: ";
  const std::string grant = "a stream's grant is {config, events}: ";
  const std::string bus = "a process's bus is {emits, queues, state, asks, invokes}: ";
  const std::string colour = R"(json: unknown field "colour")";
  // The last value is the unknown key that must be recoverable from the error; it is nullopt in
  // the rows that fail for the type of a value instead.
  expectRefused<StateDeclaration>({R"({"name":"c","colour":1})", state + colour, "colour"});
  expectRefused<StateDeclaration>(
      {"5", state + "json: cannot unmarshal number into value of type object", std::nullopt});
  expectRefused<StateDeclaration>({R"({"name":"c","history":"5"})",
                                   state + R"(json: cannot unmarshal string into field "history" of type int64)",
                                   std::nullopt});
  expectRefused<StreamDeclaration>({R"({"name":"s","colour":1})", stream + colour, "colour"});
  // A stream has no short form.
  expectRefused<StreamDeclaration>(
      {R"("orders")", stream + "json: cannot unmarshal string into value of type object", std::nullopt});
  // The failure lies in the grant, so both sentences appear, the outer one first, and the key must
  // still be found beneath the two layers.
  expectRefused<StreamDeclaration>(
      {R"({"name":"s","grant":{"config":"t","colour":1}})", stream + grant + colour, "colour"});
  expectRefused<StreamGrant>(
      {R"("t")", grant + "json: cannot unmarshal string into value of type object", std::nullopt});
  expectRefused<ProcessBus>({R"({"emits":["a"],"colour":1})", bus + colour, "colour"});
  expectRefused<ProcessBus>(
      {R"({"asks":"yes"})", bus + R"(json: cannot unmarshal string into field "asks" of type bool)", std::nullopt});
}

TEST(BusDeclarations, AnUnknownKeyDeepInsideIsPrunedFromAManifest) {
  // An identity, a state and a stream's grant, each with a key this kit does
  // not know: the manifest still reads, without exactly those places.
  std::map<std::string, json::Raw> raw;
  // Only the top level is decoded here; each member stays raw text, so the unknown keys inside are
  // not met until prunedFields reads them.
  ASSERT_TRUE(json::Unmarshal(R"({"module":"m","provides":[{"name":"a","identity":{"in":"x","colour":1}}],)"
                              R"("state":["s",{"name":"t","history":2,"colour":1}],)"
                              R"("streams":[{"name":"u","grant":{"config":"c","events":"e.{key}","colour":1}}]})",
                              raw));
  std::map<std::string, std::string> members;
  // Moves the text out of raw, which is not used again afterwards.
  for (auto& [name, value] : raw) members.emplace(name, std::move(value.text));
  Result<Pruned> got = prunedFields(members);
  ASSERT_TRUE(got) << got.error().Text();
  // Each path names the exact place by member and index. The state is at [1] because the short
  // form "s" takes [0].
  EXPECT_EQ(got->Removed, (Texts{"provides[0].identity.colour", "state[1].colour", "streams[0].grant.colour"}));
  // From here on the neighbours of the removed keys are checked: removing "colour" must not cost
  // the object its other members.
  EXPECT_EQ(got->Fields.Provides.at(0).Identity->In, "x");
  EXPECT_EQ(got->Fields.State.at(1).History, 2);
  EXPECT_EQ(got->Fields.Streams.at(0).Grant->Granted("v"), "e.v");
}

// A row holds either the expected parts or the expected error text, and the empty optional decides
// which of the two is compared.
TEST(ReadState, SplitsAReadIntoAModuleAndItsState) {
  struct Case {
    std::string read;
    std::optional<StateReadParts> want;
    std::string err;
  };
  const std::string noPair = R"( does not name a module and its state: a read is <module>.<name>)";
  // Where several faults are possible the order of the checks shows: a missing or edge-standing
  // dot is reported first, then the module, then the state name. The message quotes the whole read
  // in the first case and just the offending half in the other two.
  const std::vector<Case> cases = {
      {"engine.have", StateReadParts{"engine", "have"}, ""},
      {"node-engine.have-2", StateReadParts{"node-engine", "have-2"}, ""},
      {"enginehave", std::nullopt, R"("enginehave")" + noPair},
      {".have", std::nullopt, R"(".have")" + noPair},
      {"engine.", std::nullopt, R"("engine.")" + noPair},
      {"", std::nullopt, R"("")" + noPair},
      // Split at the last dot: the module part must be one plain name.
      {"a.b.c", std::nullopt, R"("a.b" cannot own state: a module whose state is read is one plain name)"},
      {"Engine.have", std::nullopt, R"("Engine" cannot own state: a module whose state is read is one plain name)"},
      {"engine.Have", std::nullopt, R"("Have" is not a state name: lower-case letters, digits and hyphens)"},
      {"engine.-have", std::nullopt, R"("-have" is not a state name: lower-case letters, digits and hyphens)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    Result<StateReadParts> got = ReadState(c.read);
    if (c.want) {
      // Must hold before the parts are read through the dereference below.
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text(), c.err);
    }
  }
}

// The input lists the members in reverse, so the output proves that the writer's own order is
// used. A default-built bus gives "{}": empty lists and a false "asks" are left out.
TEST(ProcessBus, IsWrittenAsThePlainObjectOfItsMembers) {
  ProcessBus bus;
  ASSERT_TRUE(json::Unmarshal(R"({"invokes":["m.t"],"asks":true,"state":["s"],"queues":["q"],"emits":["e"]})", bus));
  EXPECT_EQ(*toJson(bus), R"({"emits":["e"],"queues":["q"],"state":["s"],"asks":true,"invokes":["m.t"]})");
  EXPECT_EQ(*toJson(ProcessBus{}), "{}");
}

// Each resource stands for one rule: no bus, an unknown key in the bus, a repeated id, a type
// other than process, no id, a numeric id with a null bus, and a type that is a list. The list
// ["process"] has another text form than the word, so it is not taken for a process.
TEST(ProcessBus, ProcessBusesMapsTheProcessesWhoseBusReads) {
  Manifest m = manifestOf(R"({"module":"shop","resources":[)"
                          R"({"id":"web","type":"process"},)"
                          R"({"id":"bad","type":"process","bus":{"emits":["a"],"colour":1}},)"
                          R"({"id":"worker","type":"process","bus":{"queues":["jobs"],"asks":true}},)"
                          R"({"id":"conf","type":"file","bus":{"emits":["x"]}},)"
                          R"({"id":"worker","type":"process","bus":{"state":["carts"]}},)"
                          R"({"type":"process","bus":{"emits":["anon"]}},)"
                          R"({"id":7,"type":"process","bus":null},)"
                          R"({"id":"listed","type":["process"],"bus":{"asks":true}}]})");
  std::optional<std::map<std::string, ProcessBus>> buses = ProcessBuses(m);
  // An ASSERT, because the map is dereferenced below.
  ASSERT_TRUE(buses.has_value());
  // A later resource of an id replaces an earlier one; ids are taken in
  // their text form, an absent one as "<nil>".
  ProcessBus worker, anon;
  // Only the state is expected: the second "worker" replaces the first completely, and the earlier
  // queues and asks are not merged into it.
  worker.State = {"carts"};
  anon.Emits = {"anon"};
  // The entry for "7" shows that a null bus counts as one that reads, with nothing set. "bad" is
  // missing since its bus was refused.
  EXPECT_EQ(*buses, (std::map<std::string, ProcessBus>{{"<nil>", anon}, {"7", ProcessBus{}}, {"worker", worker}}));

  // The two resources left out of the map are looked at singly, to tell an absent bus from an
  // unreadable one.
  ResourceBus none = processBusOf(m.Resources[0]);
  EXPECT_FALSE(none.Present);
  EXPECT_FALSE(none.Err.has_value());
  ResourceBus bad = processBusOf(m.Resources[1]);
  EXPECT_TRUE(bad.Present);
  ASSERT_TRUE(bad.Err.has_value());
  EXPECT_EQ(bad.Err->Text(),
            R"(a process's bus is {emits, queues, state, asks, invokes}: json: unknown field "colour")");
  // The key can still be recovered from the stored error behind the sentence added in front of it.
  EXPECT_EQ(asUnknownField(*bad.Err), "colour");
  // The document's "emits" was valid in itself, but a refused bus must come back empty.
  EXPECT_EQ(bad.Bus, ProcessBus{});

  // No map at all when no process has a bus that reads.
  EXPECT_FALSE(ProcessBuses(manifestOf(R"({"module":"shop","resources":[{"id":"web","type":"process"}]})")));
  // A manifest without resources gives the same answer as one whose process has no bus.
  EXPECT_FALSE(ProcessBuses(manifestOf(R"({"module":"shop"})")));
}

}  // namespace
}  // namespace vorl::sdk::catalogue
