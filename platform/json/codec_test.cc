/*
 * Checks the JSON codec by comparing whole output strings, decoded structs and exact error texts.
 * The record types here describe themselves to the codec through a constexpr field list, through
 * static read and write hooks, or through a Codec specialisation, and Rec gathers such members
 * into one struct that most of the tests write or read. The tests cover writing first, then key
 * matching and the compile-time key lookup, then reading with its errors, and end with a record
 * that goes out and comes back equal. The expected strings pin field order, escaping and wording,
 * so a change to any of these in the codec shows up here.
 */
#include "platform/json/codec.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string_view>

#include "platform/fmt/fmt.h"
#include "tests/support/error_matchers.h"

namespace vorl::platform::json {
namespace {

// An empty Held still writes {"node":""}, because words alone carries OmitEmpty. That is how the
// expected texts show a Held that was written though empty.
struct Held {
  std::string node, words;
  bool operator==(const Held&) const = default;
  static constexpr auto JsonFields() {
    return Fields(Field("node", &Held::node), Field("words", &Held::words, OmitEmpty));
  }
};

// A member that is a bare name or an object, with hooks as static members.
struct Offer {
  std::string name, scope;
  bool operator==(const Offer&) const = default;
  // Both parts must be empty: an offer with a scope but no name still counts as a value.
  bool IsZero() const { return name.empty() && scope.empty(); }
  static constexpr auto JsonFields() {
    return Fields(Field("name", &Offer::name, OmitEmpty), Field("scope", &Offer::scope, OmitEmpty));
  }
  // Picks the form by the kind of value: a string or null gives a bare name, an object goes
  // through the field list, and anything else fails with the raw text in the message.
  static Status ReadJson(const Value& v, Offer& out, DecodeCtx&) {
    if (v.IsString() || v.IsNull()) {
      // Assigning a whole new Offer clears a scope left from before; null comes out as an empty
      // name, as the hook test below expects.
      out = Offer{std::string(v.AsString()), ""};
      return Ok();
    }
    if (!v.IsObject()) return Fail(fmt::Errorf("an offer is a name or an object, not %s", v.Raw()));
    // Mode::Strict is fixed here whatever mode the outer decode runs in, so a misspelt key inside
    // an offer is an error. The %w keeps the inner error reachable through Cause().
    if (Status st = ReadFields(v, out, Mode::Strict); !st) {
      return Fail(fmt::Errorf("an offer written as an object: %w", st.error()));
    }
    return Ok();
  }
  // The scope decides the form: {"api", ""} becomes "api", while {"api", "vorl"} becomes an object
  // with both keys.
  static void WriteJson(Writer& w, const Offer& o) {
    if (o.scope.empty())
      w.String(o.name);
    else
      EncodeFields(w, o);
  }
};

// A type of someone else's, given its codec from outside.
struct Stamp {
  int64_t secs = 0;
  bool operator==(const Stamp&) const = default;
};

}  // namespace

// A specialisation has to sit in a namespace that encloses the primary template, so the unnamed
// namespace is closed for it and opened again afterwards. It must also come before the first use
// that would instantiate Codec<Stamp>, hence its place ahead of Rec.
template <>
struct Codec<Stamp> {
  static Status Read(const Value& v, Stamp& out, DecodeCtx&) {
    std::string_view s = v.AsString();
    // The kind is tested before the prefix, so s is looked at only when the value is a string.
    if (!v.IsString() || !s.starts_with("t")) return Fail(fmt::Errorf("%s is not a stamp", v.Raw()));
    // The "t" is cut off before parsing, so "t42" gives 42. std::stoll takes a std::string, hence
    // the copy of the view.
    out.secs = std::stoll(std::string(s.substr(1)));
    return Ok();
  }
  static void Write(Writer& w, const Stamp& s) { w.String("t" + std::to_string(s.secs)); }
  // Lets the OmitZero field "at" in Rec be left out while secs is 0.
  static bool IsZero(const Stamp& s) { return s.secs == 0; }
};

namespace {

// A member type that says itself when it is empty.
struct Level {
  int64_t n = 0;
  bool IsZero() const { return n == 0; }
  bool operator==(const Level&) const = default;
  // n has no omit flag, so leaving out a zero Level is decided by the member that holds it,
  // through IsZero.
  static constexpr auto JsonFields() { return Fields(Field("n", &Level::n)); }
};

// Holds one member for each behaviour under test. A new member needs an entry in JsonFields as
// well, and the exact strings in the Marshal tests change unless it is omitted when empty.
struct Rec {
  int64_t v = 0;
  std::string fp;
  bool removed = false;
  int64_t rule = 0;
  uint64_t revision = 0;
  int8_t small = 0;
  double took = 0;
  // A plain list writes null when empty, whereas states below is marked AlwaysList and writes [].
  std::vector<std::string> machines;
  std::vector<std::string> states;
  // The optional separates "not set", which is left out, from "set but empty", which writes [].
  std::optional<std::vector<int64_t>> guards;
  std::map<std::string, int64_t> counts;
  std::optional<Held> held;
  Held inner;
  std::vector<Held> helds;
  // Being set is what counts for OmitEmpty here: a max of 0 is written, while a rule of 0 is left
  // out.
  std::optional<int64_t> max;
  Raw body;
  Any data;
  Offer offer;
  Stamp at;
  Level level;
  // The round-trip test rests on this comparison. It compares took as a double, so a record
  // holding NaN would not equal itself.
  bool operator==(const Rec&) const = default;

  // The order of this list is the order Marshal writes, and also the order in which unwritable
  // values are found.
  static constexpr auto JsonFields() {
    return Fields(
        Field("v", &Rec::v), Field("fp", &Rec::fp, OmitEmpty), Field("removed", &Rec::removed, OmitEmpty),
        Field("rule", &Rec::rule, OmitEmpty), Field("revision", &Rec::revision, OmitEmpty),
        Field("small", &Rec::small, OmitEmpty), Field("took", &Rec::took, OmitEmpty), Field("machines", &Rec::machines),
        Field("states", &Rec::states, AlwaysList), Field("guards", &Rec::guards, OmitEmpty),
        Field("counts", &Rec::counts, OmitEmpty), Field("held", &Rec::held, OmitEmpty), Field("inner", &Rec::inner),
        Field("helds", &Rec::helds, OmitEmpty), Field("max", &Rec::max, OmitEmpty),
        Field("body", &Rec::body, OmitEmpty), Field("data", &Rec::data, OmitEmpty),
        Field("offer", &Rec::offer, OmitEmpty), Field("at", &Rec::at, OmitZero), Field("level", &Rec::level, OmitZero));
  }
};

TEST(Marshal, WritesFieldsInOrderAndLeavesOutTheEmpty) {
  Rec r;
  // What remains of a default record are the four fields without an omitting flag: v, machines,
  // states and inner.
  EXPECT_EQ(Marshal(r), R"({"v":0,"machines":null,"states":[],"inner":{"node":""}})");

  r.v = 1;
  r.fp = "src2:<x>";
  r.rule = -3;
  // The largest uint64_t, 2^64 - 1, which would not survive a trip through int64_t or double.
  r.revision = 18446744073709551615u;
  r.took = 1.5;
  r.machines = {"m1", "m2"};
  r.states = {"s"};
  r.guards.emplace();  // set but empty: a list, not null
  // Inserted out of order on purpose: std::map sorts by byte value, so "B" comes out before "a"
  // and "b".
  r.counts = {{"b", 2}, {"a", 1}, {"B", 0}};
  r.held = Held{};
  r.inner = Held{"oak", "why"};
  r.helds = {Held{"a", ""}};
  r.max = 0;
  r.body.text = " { \"k\" : [ 1, \"<\" ] } ";
  // A generic value holding an empty object is not itself empty, so OmitEmpty still writes {}.
  r.data = Any::Object();
  r.offer = Offer{"api", ""};
  r.at = Stamp{5};
  r.level = Level{2};
  EXPECT_EQ(Marshal(r), R"({"v":1,"fp":"src2:\u003cx\u003e","rule":-3,"revision":18446744073709551615,"took":1.5,)"
                        R"("machines":["m1","m2"],"states":["s"],"guards":[],"counts":{"B":0,"a":1,"b":2},)"
                        R"("held":{"node":""},"inner":{"node":"oak","words":"why"},"helds":[{"node":"a"}],"max":0,)"
                        R"("body":{"k":[1,"\u003c"]},"data":{},"offer":"api","at":"t5","level":{"n":2}})");

  // Adding a scope moves the same offer from its bare form to its object form.
  r.offer.scope = "vorl";
  EXPECT_NE(Marshal(r)->find(R"("offer":{"name":"api","scope":"vorl"})"), std::string::npos);
}

// What JSON cannot hold fails the whole write (no text with a null in its
// place); the first such value is the one reported.
TEST(Marshal, RefusesWhatJsonCannotHold) {
  struct Case {
    std::string name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*set)(Rec&);
    std::string err;
  } cases[] = {
      {"nan", [](Rec& r) { r.took = std::nan(""); }, "json: unsupported value: NaN"},
      {"inf", [](Rec& r) { r.took = HUGE_VAL; }, "json: unsupported value: +Inf"},
      {"generic -inf", [](Rec& r) { r.data = Any::Array({Any::Float(1), Any::Float(-HUGE_VAL)}); },
       "json: unsupported value: -Inf"},
      {"raw cut off", [](Rec& r) { r.body.text = R"({"d":)"; },
       "json: error calling MarshalJSON for type json.RawMessage: unexpected end of JSON input"},
      {"raw not json", [](Rec& r) { r.body.text = "nope"; },
       "json: error calling MarshalJSON for type json.RawMessage: invalid character 'o' in literal null (expecting "
       "'u')"},
      {"first of two",
       [](Rec& r) {
         r.took = std::nan("");
         r.body.text = "x";
       },
       "json: unsupported value: NaN"},
  };
  for (const Case& c : cases) {
    Rec r;
    c.set(r);
    EXPECT_THAT(Marshal(r), support::IsErrorText(c.err)) << c.name;
    // Sorting does not change which error comes first: in the "first of two" case "body" sorts
    // before "took", yet NaN is still reported, since took is declared earlier.
    EXPECT_THAT(MarshalSorted(r), support::IsErrorText(c.err)) << c.name;
  }
  // The raw member's own syntax error stays reachable.
  Rec r;
  r.body.text = "[1,]";
  Result<std::string> bytes = Marshal(r);
  ASSERT_FALSE(bytes);
  // Checked with ASSERT so that the test stops here rather than follow a null pointer on the next
  // line.
  ASSERT_NE(bytes.error().Cause(), nullptr);
  EXPECT_EQ(bytes.error().Cause()->Text(), "invalid character ']' looking for beginning of value");
}

TEST(Marshal, SortsKeysAtEveryLevelWhenAsked) {
  Held h{"oak", "w"};
  EXPECT_EQ(MarshalSorted(h), R"({"node":"oak","words":"w"})");
  Rec r;
  r.inner = Held{"n", "w"};
  // v is declared first but sorts last, so this output differs from the declared order; Held's two
  // keys happen to be in order already.
  EXPECT_EQ(MarshalSorted(r), R"({"inner":{"node":"n","words":"w"},"machines":null,"states":[],"v":0})");
}

struct Fold {
  // name and NAME differ only by case, so an exact match must be tried before a folded one to
  // reach NAME at all.
  std::string name, NAME, skip, kind;
  static constexpr auto JsonFields() {
    return Fields(Field("name", &Fold::name), Field("NAME", &Fold::NAME), Field("skip", &Fold::skip),
                  Field("kind", &Fold::kind));
  }
};

// Keys of one length whose first eight bytes are the same.
struct Prefixed {
  // The first two keys are 12 bytes long and share "prefixed", so neither length nor the first
  // eight bytes separates them; the third differs in length.
  std::string one, two, ones;
  static constexpr auto JsonFields() {
    return Fields(Field("prefixed-one", &Prefixed::one), Field("prefixed-two", &Prefixed::two),
                  Field("prefixed-ones", &Prefixed::ones));
  }
};

TEST(Unmarshal, MatchesKeysExactlyFirstThenWithoutCase) {
  struct Case {
    std::string json;
    std::string name, NAME, skip, kind;
  } cases[] = {
      {R"({"name":"a"})", "a", "", "", ""},
      {R"({"NAME":"b"})", "", "b", "", ""},
      {R"({"Name":"c"})", "c", "", "", ""},  // folded: the first declared field
      {R"({"SKIP":"d","KiNd":"e"})", "", "", "d", "e"},
      {"{\"\u017Fkip\":\"f\"}", "", "", "f", ""},  // long s folds to s
      {"{\"\u212Aind\":\"g\"}", "", "", "", "g"},  // Kelvin sign folds to k
      {"{\"n\u00e4me\":\"x\",\"nam\":\"x\",\"names\":\"x\"}", "", "", "", ""},
      {R"({"name":"1","Name":"2","NAME":"3"})", "2", "3", "", ""},  // last of those matching wins
  };
  for (const Case& c : cases) {
    // A fresh record per case, so that a value left by an earlier key cannot pass for a match.
    Fold f;
    ASSERT_TRUE(Unmarshal(c.json, f)) << c.json;
    EXPECT_EQ(f.name, c.name) << c.json;
    EXPECT_EQ(f.NAME, c.NAME) << c.json;
    EXPECT_EQ(f.skip, c.skip) << c.json;
    EXPECT_EQ(f.kind, c.kind) << c.json;
  }
  // Keys that begin alike are told apart by the rest, folded or not.
  Prefixed p;
  // "PREFIXED-ONE" has to be folded and still be told from "prefixed-two", which agrees with it up
  // to the ninth byte.
  ASSERT_TRUE(Unmarshal(R"({"prefixed-two":"2","PREFIXED-ONE":"1","prefixed-ones":"s"})", p));
  EXPECT_EQ(p.one, "1");
  EXPECT_EQ(p.two, "2");
  EXPECT_EQ(p.ones, "s");
  // The beginning of a known key is not a match. Strict mode turns the miss into an error that can
  // be checked.
  Status unknown = UnmarshalStrict(R"({"prefixed-on":"x"})", p);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), R"(json: unknown field "prefixed-on")");
  // Map keys are data, matched exactly.
  Rec r;
  // The field name "COUNTS" folds to counts, but "A" and "a" inside the map remain two entries.
  ASSERT_TRUE(Unmarshal(R"({"COUNTS":{"A":1,"a":2}})", r));
  EXPECT_EQ(r.counts, (std::map<std::string, int64_t>{{"A", 1}, {"a", 2}}));
}

// Keys of every length up to past eight bytes, alike in their first bytes.
// (Keys that share their length and first eight bytes, as Prefixed's do,
// take the lookup along the list.)
constexpr std::array<std::string_view, 12> kLookupKeys = {
    "", "a", "ab", "ba", "abc", "abcd", "abdc", "abcde", "abcdefg", "abcdefgh", "abcdefghi", "bbcdefghij"};

TEST(ExactKeys, FindsEachKeyAndNothingElse) {
  using Lookup = ExactKeys<kLookupKeys>;
  // Stops the build if these keys would take the lookup along the list, since the test would then
  // no longer cover the table.
  static_assert(!Lookup::kShared);
  for (size_t i = 0; i < kLookupKeys.size(); ++i) {
    const std::string key(kLookupKeys[i]);
    EXPECT_EQ(Lookup::Find(key), static_cast<int>(i)) << key;
    // The key one byte longer or with its last byte changed (inside a longer
    // buffer, so that a read past the key's end would be seen) is none.
    const std::string longer = key + "z";
    EXPECT_EQ(Lookup::Find(longer), -1) << longer;
    // The empty key has no last byte to change, and key.size() - 1 would wrap around.
    if (!key.empty()) {
      // The bytes after the key look like more key text, so a lookup that reads too far could be
      // misled by them.
      std::string changed = key + "abcdefgh";
      changed[key.size() - 1] = '#';
      EXPECT_EQ(Lookup::Find(std::string_view(changed).substr(0, key.size())), -1) << changed;
      // The same key, now followed by "z" in memory, must still be found: the view's length
      // counts, not what lies behind it.
      EXPECT_EQ(Lookup::Find(std::string_view(longer).substr(0, key.size())), static_cast<int>(i)) << key;
    }
  }
  // Ten bytes long like "bbcdefghij" and beginning like "abcdefghi", so it misses only if both
  // length and content are compared.
  EXPECT_EQ(Lookup::Find("abcdefghij"), -1);
  EXPECT_EQ(Lookup::Find("b"), -1);
}

// Many keys of letters drawn at random: a table of four slots a key seldom
// holds them all apart under one multiplier, so the search must widen the
// table rather than try more multipliers than a compiler evaluates.
constexpr size_t kManyKeyCount = 128;
constexpr size_t kManyKeyLength = 6;
// A linear congruential generator with a fixed seed, run at compile time, so the keys are the same
// in every build. Two equal keys would make the lookup test fail for one of the indexes.
constexpr auto kManyKeyBytes = [] {
  std::array<char, kManyKeyLength * kManyKeyCount> bytes{};
  uint64_t state = 0x2545F4914F6CDD1Dull;
  for (char& b : bytes) {
    // Unsigned arithmetic wraps modulo 2^64, which is allowed in a constant expression where
    // signed overflow is not.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Takes high bits, because the low bits of such a generator repeat after short periods. The
    // remainder is 0 to 25, giving 'a' to 'z'.
    b = static_cast<char>('a' + (state >> 33) % 26);
  }
  return bytes;
}();
// The views point into kManyKeyBytes, which has static storage and so outlives them. Key 2, for
// example, covers bytes 12 to 17.
constexpr auto kManyKeys = [] {
  std::array<std::string_view, kManyKeyCount> keys{};
  for (size_t i = 0; i < kManyKeyCount; ++i) {
    keys[i] = std::string_view(kManyKeyBytes.data() + kManyKeyLength * i, kManyKeyLength);
  }
  return keys;
}();

TEST(ExactKeys, FindsEachOfManyKeys) {
  using Lookup = ExactKeys<kManyKeys>;
  static_assert(!Lookup::kShared);
  for (size_t i = 0; i < kManyKeyCount; ++i) {
    EXPECT_EQ(Lookup::Find(kManyKeys[i]), static_cast<int>(i)) << kManyKeys[i];
    // Upper case is no letter of any key.
    std::string other(kManyKeys[i]);
    // The changed position moves with i, so all six bytes of a key get tested across the loop: i =
    // 7 changes the second one.
    other[i % kManyKeyLength] = 'A';
    EXPECT_EQ(Lookup::Find(other), -1) << other;
    // Five letters, a length no key has. When i is a multiple of six the 'A' is the letter
    // dropped, so the length alone must cause the miss.
    EXPECT_EQ(Lookup::Find(other.substr(1)), -1) << other;
  }
}

TEST(Unmarshal, LastDuplicateWinsAndNullClearsOnlyCollections) {
  // Members are filled beforehand so that null leaving a value alone can be told from null
  // clearing it.
  Rec r;
  r.fp = "pre";
  r.rule = 4;
  r.removed = true;
  r.machines = {"old"};
  r.guards = std::vector<int64_t>{1};
  r.counts = {{"k", 1}};
  r.held = Held{"h", ""};
  r.max = 9;
  r.inner = Held{"kept", "too"};
  ASSERT_TRUE(Unmarshal(R"({"fp":null,"rule":null,"removed":null,"machines":null,"guards":null,)"
                        R"("counts":null,"held":null,"max":null,"inner":null})",
                        r));
  // Strings, numbers, booleans and plain structs ignore null; lists, maps and optionals are
  // emptied by it.
  EXPECT_EQ(r.fp, "pre");
  EXPECT_EQ(r.rule, 4);
  EXPECT_TRUE(r.removed);
  EXPECT_TRUE(r.machines.empty());
  EXPECT_FALSE(r.guards.has_value());
  EXPECT_TRUE(r.counts.empty());
  EXPECT_FALSE(r.held.has_value());
  EXPECT_FALSE(r.max.has_value());
  EXPECT_EQ(r.inner, (Held{"kept", "too"}));

  Rec d;
  ASSERT_TRUE(Unmarshal(R"({"fp":"a","fp":"b","fp":null,"inner":{"node":"x","words":"w"},"inner":{"node":"y"},)"
                        R"("held":{"node":"1","words":"w"},"held":{"node":"2"},"machines":["a"],"machines":["b"],)"
                        R"("counts":{"a":1},"counts":{"b":2,"b":3}})",
                        d));
  // The closing null does not undo the earlier "b", in line with null leaving strings alone.
  EXPECT_EQ(d.fp, "b");
  EXPECT_EQ(d.inner, (Held{"y", ""}));  // replaced whole, not merged
  EXPECT_EQ(d.held, (Held{"2", ""}));
  EXPECT_EQ(d.machines, (std::vector<std::string>{"b"}));
  // The second counts object replaces the first, so "a" is gone, and within it the later "b" wins.
  EXPECT_EQ(d.counts, (std::map<std::string, int64_t>{{"b", 3}}));

  Held top{"before", "kept"};
  ASSERT_TRUE(Unmarshal("null", top));  // a top-level null reads as nothing
  EXPECT_EQ(top, (Held{"before", "kept"}));
}

TEST(Unmarshal, ReportsTheFirstSoftErrorAndReadsOn) {
  // The cases fix several rules: integers refuse 1.0 and 1e2 although both are whole, and uint64
  // refuses -0; small tops out at 127, so 300 fails. Paths name keys but no list index, as in
  // "helds.node". With both an unknown key and a bad type in strict mode, whichever comes first in
  // the text is reported.
  struct Case {
    std::string json;
    Mode mode;
    std::string want;
  } cases[] = {
      {R"({"rule":"3"})", Mode::Lenient, R"(json: cannot unmarshal string into field "rule" of type int64)"},
      {R"({"rule":1.0})", Mode::Lenient, R"(json: cannot unmarshal number 1.0 into field "rule" of type int64)"},
      {R"({"rule":1e2})", Mode::Lenient, R"(json: cannot unmarshal number 1e2 into field "rule" of type int64)"},
      {R"({"rule":9223372036854775808})", Mode::Lenient,
       R"(json: cannot unmarshal number 9223372036854775808 into field "rule" of type int64)"},
      {R"({"revision":-1})", Mode::Lenient, R"(json: cannot unmarshal number -1 into field "revision" of type uint64)"},
      {R"({"revision":-0})", Mode::Lenient, R"(json: cannot unmarshal number -0 into field "revision" of type uint64)"},
      {R"({"small":300})", Mode::Lenient, R"(json: cannot unmarshal number 300 into field "small" of type int8)"},
      {R"({"took":1e400})", Mode::Lenient, R"(json: cannot unmarshal number 1e400 into field "took" of type float64)"},
      {R"({"removed":"true"})", Mode::Lenient, R"(json: cannot unmarshal string into field "removed" of type bool)"},
      {R"({"fp":5})", Mode::Lenient, R"(json: cannot unmarshal number into field "fp" of type string)"},
      {R"({"machines":"x"})", Mode::Lenient, R"(json: cannot unmarshal string into field "machines" of type []string)"},
      {R"({"machines":["a",1]})", Mode::Lenient,
       R"(json: cannot unmarshal number into field "machines" of type string)"},
      {R"({"counts":[]})", Mode::Lenient,
       R"(json: cannot unmarshal array into field "counts" of type map[string]int64)"},
      {R"({"inner":{"node":true}})", Mode::Lenient,
       R"(json: cannot unmarshal bool into field "inner.node" of type string)"},
      {R"({"helds":[{"node":1}]})", Mode::Lenient,
       R"(json: cannot unmarshal number into field "helds.node" of type string)"},
      {R"({"held":[]})", Mode::Lenient, R"(json: cannot unmarshal array into field "held" of type object)"},
      {R"({"data":{"a":[1e400]}})", Mode::Lenient,
       R"(json: cannot unmarshal number 1e400 into field "data" of type float64)"},
      {"[]", Mode::Lenient, "json: cannot unmarshal array into value of type object"},
      {R"("s")", Mode::Lenient, "json: cannot unmarshal string into value of type object"},
      {R"({"x":1})", Mode::Strict, R"(json: unknown field "x")"},
      {"{\"k\u00a0\\\"\":1}", Mode::Strict, R"(json: unknown field "k\u00a0\"")"},
      {R"({"inner":{"node":"n","colour":1}})", Mode::Strict, R"(json: unknown field "colour")"},
      {R"({"rule":"s","x":1})", Mode::Strict, R"(json: cannot unmarshal string into field "rule" of type int64)"},
      {R"({"x":1,"rule":"s"})", Mode::Strict, R"(json: unknown field "x")"},
      {R"({"rule":1,)", Mode::Strict, "unexpected end of JSON input"},
      {R"({} x)", Mode::Lenient, "invalid character 'x' after top-level value"},
  };
  for (const Case& c : cases) {
    Rec r;
    Status st = Unmarshal(c.json, r, c.mode);
    ASSERT_FALSE(st) << c.json;
    EXPECT_EQ(st.error().Text(), c.want) << c.json;
  }

  // The members around a bad one are still read.
  Rec r;
  Status st = Unmarshal(R"({"fp":"a","rule":"x","machines":["m",2,"n"],"v":1})", r);
  EXPECT_FALSE(st);
  EXPECT_EQ(r.fp, "a");
  EXPECT_EQ(r.rule, 0);
  // The bad element keeps its place as an empty string, so later elements do not shift.
  EXPECT_EQ(r.machines, (std::vector<std::string>{"m", "", "n"}));
  EXPECT_EQ(r.v, 1);
  Rec lenient;
  // Lenient mode passes over unknown keys both at the top and in a nested object.
  EXPECT_TRUE(Unmarshal(R"({"x":1,"inner":{"colour":2}})", lenient));
}

// Records nested n deep, for paths longer than the few keys a context
// holds in place.
template <int N>
struct Nest {
  // Each level holds the next smaller one, so Nest<2> is read from {"in":{"in":{"v":1}}}.
  Nest<N - 1> in;
  static constexpr auto JsonFields() { return Fields(Field("in", &Nest::in)); }
};
// Ends the recursion; without it Nest<N - 1> would go on below zero.
template <>
struct Nest<0> {
  int64_t v = 0;
  static constexpr auto JsonFields() { return Fields(Field("v", &Nest::v)); }
};

TEST(Unmarshal, NamesTheWholePathOfADeepField) {
  // Builds the text from the outside in: a depth of 2 gives {"in":{"in":leaf}}, with as many
  // closing braces as levels opened.
  auto nested = [](int depth, std::string_view leaf) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"in":)";
    text += leaf;
    text.append(static_cast<size_t>(depth), '}');
    return text;
  };
  // The matching error path: a depth of 2 gives "in.in.v".
  auto path = [](int depth) {
    std::string p;
    for (int i = 0; i < depth; ++i) p += "in.";
    return p + "v";
  };
  // Around the number of keys held in place, and past it.
  Nest<7> seven;
  Status st = Unmarshal(nested(7, R"({"v":"x"})"), seven);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "json: cannot unmarshal string into field \"" + path(7) + "\" of type int64");
  Nest<12> twelve;
  st = Unmarshal(nested(12, R"({"v":"x"})"), twelve);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "json: cannot unmarshal string into field \"" + path(12) + "\" of type int64");
  // A deep member read before a later bad one leaves the path as it was.
  struct Pair {
    Nest<10> deep;
    int64_t after = 0;
    static constexpr auto JsonFields() { return Fields(Field("deep", &Pair::deep), Field("after", &Pair::after)); }
  } pair;
  st = Unmarshal(R"({"deep":)" + nested(10, R"({"v":3})") + R"(,"after":"x"})", pair);
  ASSERT_FALSE(st);
  // Ten steps down, showing that the deep value really was read before the later failure.
  EXPECT_EQ(pair.deep.in.in.in.in.in.in.in.in.in.in.v, 3);
  // Keys added to the path on the way down must be taken off again, or "after" would be reported
  // with leftovers in front of it.
  EXPECT_EQ(st.error().Text(), R"(json: cannot unmarshal string into field "after" of type int64)");
}

TEST(Unmarshal, HookErrorsStopDecodingAndOverrideSoftOnes) {
  Rec r;
  // rule fails softly first, but the hook's error on offer replaces it and ends the decode, so fp
  // after it is not read.
  Status st = Unmarshal(R"({"rule":"x","offer":5,"fp":"late"})", r);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "an offer is a name or an object, not 5");
  EXPECT_EQ(r.fp, "");

  // The hook reads its object form strictly even inside a lenient decode,
  // and wraps what went wrong.
  st = Unmarshal(R"({"offer":{"name":"a","colour":"red"}})", r);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), R"(an offer written as an object: json: unknown field "colour")");
  EXPECT_EQ(st.error().Cause()->Text(), R"(json: unknown field "colour")");
}

TEST(Unmarshal, HooksReadEveryFormTheirTypeHas) {
  struct Case {
    std::string json;
    Offer want;
  } cases[] = {
      {R"({"offer":"api"})", {"api", ""}},
      {R"({"offer":null})", {"", ""}},  // a hook is handed null like any value
      {R"({"offer":{"NAME":"api","scope":"vorl"}})", {"api", "vorl"}},
  };
  for (const Case& c : cases) {
    Rec r;
    // The old scope must not survive when the new value is a bare name or null.
    r.offer = Offer{"pre", "pre"};
    ASSERT_TRUE(Unmarshal(c.json, r)) << c.json;
    EXPECT_EQ(r.offer, c.want) << c.json;
  }
  Rec r;
  ASSERT_TRUE(Unmarshal(R"({"at":"t42"})", r));
  EXPECT_EQ(r.at.secs, 42);
  Status st = Unmarshal(R"({"at":7})", r);
  ASSERT_FALSE(st);
  // The hook's own message comes through unchanged, with no field name or "json:" prefix added.
  EXPECT_EQ(st.error().Text(), "7 is not a stamp");
}

TEST(Unmarshal, RawMembersKeepTheirExactText) {
  Rec r;
  ASSERT_TRUE(Unmarshal(R"({"body" : [ 1, 2 ] })", r));
  // Spaces inside the value stay, while those around it belong to the enclosing object.
  EXPECT_EQ(r.body.text, "[ 1, 2 ]");
  ASSERT_TRUE(Unmarshal(R"({"body":null})", r));
  // Null is kept as text here, unlike for lists, maps and optionals, where it clears the member.
  EXPECT_EQ(r.body.text, "null");
  ASSERT_TRUE(Unmarshal(R"({"body":1e2})", r));
  EXPECT_EQ(r.body.text, "1e2");
  // The number is written back as spelt; a generic member would turn it into 100, as the next test
  // shows.
  EXPECT_NE(Marshal(r)->find(R"("body":1e2)"), std::string::npos);
}

TEST(Unmarshal, GenericMembersReadNumbersAsFloats) {
  Rec r;
  ASSERT_TRUE(Unmarshal(R"({"data":{"b":1e2,"a":[true,null,"x"],"b":0.5}})", r));
  // The second "b" replaces the first, and the keys come out sorted rather than in the order read.
  EXPECT_EQ(ToJson(r.data), R"({"a":[true,null,"x"],"b":0.5})");
  EXPECT_EQ(fmt::Sprintf("%v", r.data), "map[a:[true <nil> x] b:0.5]");
  ASSERT_TRUE(Unmarshal(R"({"data":1e2})", r));
  EXPECT_EQ(ToJson(r.data), "100");
}

TEST(Codec, RoundTripsAFullRecord) {
  Rec r;
  r.v = 1;
  // A newline must be escaped inside a JSON string, and U+2028 is a multi-byte character, so both
  // check that text returns unchanged.
  r.fp = "src2:abc\n\u2028";
  r.removed = true;
  r.rule = 7;
  r.revision = 18446744073709551615u;
  // The lowest int8_t, so the range check must accept the bound itself.
  r.small = -128;
  // 0.1 has no exact binary form, so the text written must carry enough digits to give the same
  // double back.
  r.took = 0.1;
  r.machines = {"a", "", "é"};
  r.states = {};
  // Must come back as set but empty; reading [] as "not set" would break the comparison.
  r.guards = std::vector<int64_t>{};
  r.counts = {{"x", -1}};
  r.held = Held{"n", "w"};
  r.inner = Held{"i", ""};
  r.helds = {Held{"a", "b"}, Held{}};
  r.max = 0;
  r.body.text = R"({"a":[1,2]})";
  r.data = Any::Array({Any::String("s"), Any::Float(2)});
  r.offer = Offer{"o", "scope"};
  r.at = Stamp{9};
  r.level = Level{3};
  std::string bytes = Marshal(r).value();
  Rec back;
  // Strict mode also shows that the writer produces no key the reader does not know.
  Status st = UnmarshalStrict(bytes, back);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(back, r) << bytes;
  // Writing the decoded record again must give the same bytes, which catches differences in form
  // that the struct comparison cannot see.
  EXPECT_EQ(Marshal(back), bytes);
}

}  // namespace
}  // namespace vorl::platform::json
