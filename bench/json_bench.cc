// The JSON layer against the floor: a bare simdjson DOM parse of the same
// bytes, which no decoder that builds values can beat. Two corpora: many
// small delivery-record-sized objects, and one manifest-like document of
// about 50 KB. Names follow "<what>/<corpus>", the floor is "floor/<corpus>";
// scripts/bench.sh prints each one's ratio to its floor.
#include <simdjson.h>

#include <benchmark/benchmark.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.h"

namespace json = vorl::platform::json;

namespace {

// ---- record-sized objects ---------------------------------------------------

struct Want {
  // The defaults stand for any member absent from the text: OmitEmpty leaves empty ones out when
  // writing, so a typical record carries only a few of the ten.
  int64_t v = 0;
  std::string fp, composed;
  bool removed = false;
  std::string newest;
  int64_t rule = 0;
  std::string backup, words;
  bool put = false, hold = false;
  // One table of names and member pointers serves both Marshal and Unmarshal, so a member added to
  // the struct but not here is neither written nor read.
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("v", &Want::v), json::Field("fp", &Want::fp, json::OmitEmpty),
        json::Field("composed", &Want::composed, json::OmitEmpty),
        json::Field("removed", &Want::removed, json::OmitEmpty), json::Field("newest", &Want::newest, json::OmitEmpty),
        json::Field("rule", &Want::rule, json::OmitEmpty), json::Field("backup", &Want::backup, json::OmitEmpty),
        json::Field("words", &Want::words, json::OmitEmpty), json::Field("put", &Want::put, json::OmitEmpty),
        json::Field("hold", &Want::hold, json::OmitEmpty));
  }
};

// The other record shape, with lists of strings beside the plain members. Only v, group, heads and
// state are written even when empty.
struct Verdict {
  int64_t v = 0;
  std::string group, heads, state, words, sdk;
  std::vector<std::string> machines;
  std::string machine;
  std::vector<std::string> warnings;
  int64_t took = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("v", &Verdict::v), json::Field("group", &Verdict::group),
                        json::Field("heads", &Verdict::heads), json::Field("state", &Verdict::state),
                        json::Field("words", &Verdict::words, json::OmitEmpty),
                        json::Field("sdk", &Verdict::sdk, json::OmitEmpty),
                        json::Field("machines", &Verdict::machines, json::OmitEmpty),
                        json::Field("machine", &Verdict::machine, json::OmitEmpty),
                        json::Field("warnings", &Verdict::warnings, json::OmitEmpty),
                        json::Field("took", &Verdict::took, json::OmitEmpty));
  }
};

// Gives n hex digits that depend on the seed alone, so the corpora are the same bytes on every run
// and figures from two runs can be compared.
std::string hex(size_t seed, size_t n) {
  std::string s;
  // The added 1 keeps seed 0 from starting at zero, a state these shifts and xors could never
  // leave: every digit would then be '0'. The multiplication may wrap, which is well defined for
  // unsigned values.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The low four bits pick the digit. For seed 0 the state goes from 1 to 0x2001, then 0x2041,
    // and the last shift leaves the low bits alone, so the first digit is '1'.
    s += "0123456789abcdef"[x & 15];
  }
  return s;
}

// Records as the mirror holds them: wants and composition verdicts.
const std::vector<std::string>& records() {
  // Built once, by the first caller, and then shared, so every records benchmark works on the same
  // texts in the same order.
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (size_t i = 0; i < 2000; ++i) {
      // Indexes divisible by three are verdicts, 667 of the 2,000, and the rest are wants.
      // decodeRecords picks its type by the same rule, so the two must change together.
      if (i % 3 == 0) {
        Verdict v;
        v.v = 1;
        v.group = "shop-" + std::to_string(i % 17);
        v.heads = hex(i, 12);
        v.state = i % 2 ? "pass" : "fail";
        // A failing verdict carries words with quotes in them, which JSON has to escape, so
        // reading it includes unescaping. A passing one has empty words, which are left out.
        v.words = i % 2 ? "" : "module shop.api: build failed at step \"compose\"";
        v.sdk = hex(i + 1, 40);
        // Four neighbouring names starting at i % 9: record 3 gets node-3 to node-6.
        for (size_t m = 0; m < 4; ++m) v.machines.push_back("node-" + std::to_string(m + i % 9));
        v.warnings = {"composition took long", "a seat is unclaimed"};
        v.took = static_cast<int64_t>(i * 37);
        out.push_back(*json::Marshal(v));
      } else {
        Want w;
        w.v = 1;
        w.fp = "src2:" + hex(i, 64);
        w.composed = "sha256:" + hex(i + 7, 64);
        // Some wants are made longer, such as records 1, 5 and 13, while record 9 fits the test
        // but is a verdict. The lengths therefore vary within one type.
        if (i % 4 == 1) {
          w.newest = "src2:" + hex(i + 3, 64);
          w.rule = 3;
          w.words = "the canary oak does not yet run the version healthy";
        }
        // True for records such as 5 and 10. Where it is false the member is left out of the text.
        w.put = i % 5 == 0;
        out.push_back(*json::Marshal(w));
      }
    }
    return out;
  }();
  return all;
}

// Text bytes in one pass over the corpus. The records benchmarks all divide by this same sum,
// which is what makes their byte rates comparable.
int64_t recordBytes() {
  int64_t n = 0;
  for (const std::string& r : records()) n += static_cast<int64_t>(r.size());
  return n;
}

// ---- a manifest-like document -------------------------------------------------

struct Offer {
  std::string name, scope, reach;
  // Optional, so that a provision that says nothing is kept apart from one that says false.
  std::optional<bool> keeps;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &Offer::name), json::Field("scope", &Offer::scope, json::OmitEmpty),
                        json::Field("reach", &Offer::reach, json::OmitEmpty),
                        json::Field("keeps-consumer-data", &Offer::keeps, json::OmitEmpty));
  }
};

struct Setting {
  std::string kind, why;
  // A json::Any because the default is a number for some settings and a string for others. The
  // names def and choices stand in for "default" and "enum", which are C++ keywords.
  json::Any def;
  std::vector<std::string> choices;
  // Optional, so a bound of 0 differs from no bound; the number settings below do set a minimum of
  // 0.
  std::optional<double> minimum, maximum;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("kind", &Setting::kind), json::Field("default", &Setting::def),
                        json::Field("why", &Setting::why), json::Field("enum", &Setting::choices, json::OmitEmpty),
                        json::Field("minimum", &Setting::minimum, json::OmitEmpty),
                        json::Field("maximum", &Setting::maximum, json::OmitEmpty));
  }
};

struct Stream {
  std::string name;
  std::vector<std::string> events;
  // Streams are made below by position, as {name, events, 7, 1024}. Swapping these two members
  // would still compile and would silently swap the values.
  int64_t maxAgeDays = 0, maxMib = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &Stream::name), json::Field("events", &Stream::events),
                        json::Field("max-age-days", &Stream::maxAgeDays, json::OmitEmpty),
                        json::Field("max-mib", &Stream::maxMib, json::OmitEmpty));
  }
};

struct Manifest {
  std::string module, version, slug;
  std::vector<Offer> provides;
  // The underscore is there because requires is a keyword from C++20 on; the table below gives the
  // member its JSON name.
  std::vector<std::string> requires_, emits, consumes, uses, tools;
  std::map<std::string, Setting> settings;
  std::vector<Stream> streams;
  // Held as json::Any because each entry is a free-form object with no struct of its own.
  std::vector<json::Any> resources;
  std::map<std::string, json::Any> contributes;
  std::map<std::string, std::string> secrets;
  std::vector<int64_t> guards;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("module", &Manifest::module), json::Field("version", &Manifest::version, json::OmitEmpty),
        json::Field("slug", &Manifest::slug, json::OmitEmpty),
        json::Field("provides", &Manifest::provides, json::OmitEmpty),
        json::Field("requires", &Manifest::requires_, json::OmitEmpty),
        json::Field("emits", &Manifest::emits, json::OmitEmpty),
        json::Field("consumes", &Manifest::consumes, json::OmitEmpty),
        json::Field("uses", &Manifest::uses, json::OmitEmpty), json::Field("tools", &Manifest::tools, json::OmitEmpty),
        json::Field("settings", &Manifest::settings, json::OmitEmpty),
        json::Field("streams", &Manifest::streams, json::OmitEmpty),
        json::Field("resources", &Manifest::resources, json::OmitEmpty),
        json::Field("contributes", &Manifest::contributes, json::OmitEmpty),
        json::Field("secrets", &Manifest::secrets, json::OmitEmpty),
        json::Field("guards", &Manifest::guards, json::OmitEmpty));
  }
};

const std::string& manifest() {
  // Built as a value and marshalled once, so the names and shapes in the text come from the same
  // tables the strict decode reads it with.
  static const std::string text = [] {
    Manifest m;
    m.module = "shop.api";
    m.version = "2.14.1";
    m.slug = "shop-api";
    for (size_t i = 0; i < 60; ++i) {
      // Offer 0 has scope "vorl" and reach "machine"; offer 1 has scope "node" and an empty reach,
      // which is left out. The braces fill the members in declaration order.
      Offer o{"provision-" + std::to_string(i), i % 3 ? "node" : "vorl", i % 4 ? "" : "machine", std::nullopt};
      // Set on 9 of the 60, the multiples of 7. The others stay unset, not false.
      if (i % 7 == 0) o.keeps = true;
      m.provides.push_back(o);
    }
    for (size_t i = 0; i < 40; ++i) {
      m.requires_.push_back("needs-" + std::to_string(i));
      m.emits.push_back("shop.order." + std::to_string(i) + ".placed");
      m.consumes.push_back("billing.invoice." + std::to_string(i) + ".*");
      m.uses.push_back("seat-" + std::to_string(i));
      m.tools.push_back("tool_" + std::to_string(i));
    }
    for (size_t i = 0; i < 160; ++i) {
      Setting s;
      // Kinds take turns: setting 0 is a number with bounds, 1 a text and 2 a choice with its
      // list. The branches below use the same remainders and must stay in step.
      s.kind = i % 3 == 0 ? "number" : i % 3 == 1 ? "text" : "choice";
      // Quotes need escaping and the dash takes several bytes in UTF-8, so these strings are more
      // than plain ASCII to copy.
      s.why = "how the shop answers \"" + std::to_string(i) + "\" — with <care> & speed";
      if (i % 3 == 0) {
        s.def = json::Any::Float(static_cast<double>(i) * 12.5);
        s.minimum = 0;
        s.maximum = 1e6;
      } else if (i % 3 == 1) {
        s.def = json::Any::String("value-" + hex(i, 10));
      } else {
        s.choices = {"red", "green", "blue", "ultraviolet"};
        s.def = json::Any::String("green");
      }
      // The map keeps one entry per name, so 160 is the most settings there can be; two names with
      // equal digits would share one.
      m.settings["setting-" + hex(i, 6)] = s;
    }
    for (size_t i = 0; i < 20; ++i) {
      m.streams.push_back(Stream{"stream-" + std::to_string(i), {"a.b.c", "a.*.d", "x.**"}, 7, 1024});
    }
    for (size_t i = 0; i < 30; ++i) {
      json::Any r = json::Any::Object();
      r.Set("kind", json::Any::String("bucket"));
      r.Set("id", json::Any::Float(static_cast<double>(i)));
      r.Set("history", json::Any::Float(5));
      // Mixes a string, a bool and a default-made Any, so no single element type fits the array.
      r.Set("labels", json::Any::Array({json::Any::String("tier-1"), json::Any::Bool(true), json::Any()}));
      m.resources.push_back(r);
      json::Any c = json::Any::Object();
      // The trailing newline is a control character, which JSON allows in a string only as an
      // escape.
      c.Set("path", json::Any::String("/srv/shop/" + hex(i, 8) + "/data\n"));
      // From 1e-7 up to 3e-6, small fractions that take more work to write and read than whole
      // numbers do.
      c.Set("size", json::Any::Float(1e-7 * static_cast<double>(i + 1)));
      m.contributes["seat-" + std::to_string(i)] = c;
      m.secrets["secret-" + std::to_string(i)] = "/run/secrets/" + hex(i + 100, 16);
      m.guards.push_back(static_cast<int64_t>(i) * 1000);
    }
    return *json::Marshal(m);
  }();
  return text;
}

// ---- benchmarks -----------------------------------------------------------------------

void floorRecords(benchmark::State& state) {
  std::vector<simdjson::padded_string> padded;
  // simdjson needs spare bytes after the text. The padded copies are made before the loop, so the
  // floor does not pay for copying.
  for (const std::string& r : records()) padded.emplace_back(r);
  // One parser for all records, so its buffers are reused instead of being allocated for each
  // parse.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    for (const auto& p : padded) {
      simdjson::dom::element doc;
      if (parser.parse(p).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson refused a record");
      benchmark::DoNotOptimize(doc);
    }
  }
  state.SetBytesProcessed(state.iterations() * recordBytes());
  // simdjson picks an implementation to suit the processor it runs on. The label records which
  // one, as the floor depends on it.
  state.SetLabel(simdjson::get_active_implementation()->name());
}

// Parses without filling a Want or Verdict, so its distance from decodeRecords is the cost of
// building the values. The texts go in as plain strings, without the padded copies the floor makes
// beforehand.
void parseRecords(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& r : records()) {
      auto doc = json::ParseWholeView(r);
      if (!doc) state.SkipWithError("a record did not parse");
      benchmark::DoNotOptimize(doc->Root());
    }
  }
  state.SetBytesProcessed(state.iterations() * recordBytes());
}

void decodeRecords(benchmark::State& state) {
  for (auto _ : state) {
    // Starts again at 0 each pass to stay level with the position in records(); carried on from
    // 2,000, it would pair texts with the wrong type.
    size_t i = 0;
    for (const std::string& r : records()) {
      if (i++ % 3 == 0) {
        // A fresh value for each record, so making and freeing its strings and lists is part of
        // the time.
        Verdict v;
        if (!json::Unmarshal(r, v)) state.SkipWithError("a verdict did not decode");
        benchmark::DoNotOptimize(v);
      } else {
        Want w;
        if (!json::Unmarshal(r, w)) state.SkipWithError("a want did not decode");
        benchmark::DoNotOptimize(w);
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * recordBytes());
}

void floorManifest(benchmark::State& state) {
  simdjson::padded_string padded(manifest());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson refused the manifest");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(manifest().size()));
  state.SetLabel(simdjson::get_active_implementation()->name());
}

void parseManifest(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = json::ParseFirstView(manifest());
    if (!doc) state.SkipWithError("the manifest did not parse");
    benchmark::DoNotOptimize(doc->Root());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(manifest().size()));
}

void strictManifest(benchmark::State& state) {
  for (auto _ : state) {
    // Made anew each pass, so nothing is left over from the last decode, and building and freeing
    // all its maps and lists is timed.
    Manifest m;
    vorl::Status st = json::UnmarshalStrict(manifest(), m);
    if (!st) state.SkipWithError(st.error().Text().c_str());
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(manifest().size()));
}

void writeManifest(benchmark::State& state) {
  Manifest m;
  // Decoding happens before the loop, so only the writing is timed.
  if (!json::UnmarshalStrict(manifest(), m)) state.SkipWithError("the manifest did not decode");
  for (auto _ : state) {
    auto out = json::Marshal(m);
    benchmark::DoNotOptimize(out);
  }
  // The rate counts the bytes of the source text, not those of the output measured in the loop.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(manifest().size()));
}

}  // namespace

BENCHMARK(floorRecords)->Name("floor/records");
BENCHMARK(parseRecords)->Name("parse/records");
BENCHMARK(decodeRecords)->Name("decode/records");
BENCHMARK(floorManifest)->Name("floor/manifest");
BENCHMARK(parseManifest)->Name("parse/manifest");
BENCHMARK(strictManifest)->Name("strict-decode/manifest");
BENCHMARK(writeManifest)->Name("write/manifest");

BENCHMARK_MAIN();
