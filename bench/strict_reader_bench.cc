// The strict read of a module manifest of about 50 KB, whole: the parse,
// the document reader and every check, for a manifest that passes and for
// one refused with many problems; a manifest of long lists, whose maps are
// checked against them; and the reader's entry, which also reads
// the fallbacks of the predefined keys.
#include <benchmark/benchmark.h>
#include <string>

#include "sdk/catalogue/seats/seats.h"
#include "sdk/catalogue/strict_reader.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace catalogue = vorl::sdk::catalogue;

namespace {

std::string n(size_t i) { return std::to_string(i); }

// A sound manifest: many offers, requirements, settings asked for by
// files, processes, containers, listens, accesses and secrets.
std::string soundManifest() {
  std::string t = R"({"module":"shop.api","version":"2.14.1","slug":"shop-api","provides":[)";
  for (size_t i = 0; i < 60; ++i) {
    if (i > 0) t += ',';
    t += R"({"name":"provision-)" + n(i) + R"(","scope":")" + (i % 3 ? "node" : "vorl") + R"("})";
  }
  t += R"(],"requires":[)";
  for (size_t i = 0; i < 40; ++i) t += (i > 0 ? ",\"needs-" : "\"needs-") + n(i) + "\"";
  t += R"(],"settings":{)";
  for (size_t i = 0; i < 170; ++i) {
    if (i > 0) t += ',';
    t += R"("pref-)" + n(i) + R"(":{"kind":"preference","default":)" + n(i) + R"(,"why":"a sound default for most"})";
  }
  t += R"(},"resources":[)";
  for (size_t i = 0; i < 170; ++i) {
    if (i > 0) t += ',';
    t += R"({"id":"conf-)" + n(i) + R"(","type":"file","path":"/etc/shop/conf-)" + n(i) +
         R"(.ini","content":"value = ${setting:pref-)" + n(i) + R"(}\nmore = plain text of the file"})";
  }
  for (size_t i = 0; i < 45; ++i) {
    t += R"(,{"id":"proc-)" + n(i) + R"(","type":"process","replaces":["old-proc-)" + n(i) + R"("]})";
    t += R"(,{"id":"job-)" + n(i) + R"(","type":"container","schedule":"0 )" + n(i % 24) + R"( * * *"})";
  }
  t += R"(],"accesses":[)";
  for (size_t i = 0; i < 20; ++i) t += (i > 0 ? "," : "") + std::string(R"({"id":"media-)") + n(i) + "\"}";
  t += R"(],"own-secrets":{)";
  for (size_t i = 0; i < 20; ++i) {
    t += (i > 0 ? "," : "") + std::string(R"("key-)") + n(i) + R"(":{"path":"/run/secrets/key-)" + n(i) +
         R"(","taken":"at-start"})";
  }
  t += R"(},"secrets":{)";
  for (size_t i = 0; i < 40; ++i)
    t += (i > 0 ? "," : "") + std::string(R"("needs-)") + n(i) + R"(":"/run/cred/)" + n(i) + "\"";
  t += R"(},"listens":[)";
  for (size_t i = 0; i < 20; ++i) {
    t += (i > 0 ? "," : "") + std::string(R"({"name":"port-)") + n(i) + R"(","port":)" + n(8000 + i) +
         R"(,"from":"vorl"})";
  }
  t += R"(],"guards":[8000,8001],"upgrade":{"policy":"roll"}})";
  return t;
}

// The same manifest with faults spread through it.
std::string refusedManifest() {
  std::string t = soundManifest();
  for (const auto& [from, to] : {std::pair<std::string, std::string>{R"("scope":"node")", R"("scope":"site")"},
                                 {R"("from":"vorl")", R"("from":"lan")"},
                                 {R"("taken":"at-start")", R"("taken":"later")"}}) {
    for (size_t at = t.find(from); at != std::string::npos; at = t.find(from, at + to.size())) {
      t.replace(at, from.size(), to);
    }
  }
  return t;
}

// A sound manifest whose maps are checked against long lists: thousands of
// offers with as many served and granted provisions, and as many
// requirements with as many binds.
std::string longListsManifest() {
  constexpr size_t kNames = 4000;
  std::string t = R"({"module":"shop.lists","provides":[)";
  for (size_t i = 0; i < kNames; ++i) t += (i > 0 ? ",\"p-" : "\"p-") + n(i) + "\"";
  t += R"(],"requires":[)";
  for (size_t i = 0; i < kNames; ++i) t += (i > 0 ? ",\"r-" : "\"r-") + n(i) + "\"";
  t += R"(],"serves":{)";
  for (size_t i = 0; i < kNames; ++i) t += (i > 0 ? ",\"p-" : "\"p-") + n(i) + R"(":{"url":"u"})";
  t += R"(},"grants":{)";
  for (size_t i = 0; i < kNames; ++i) t += (i > 0 ? ",\"p-" : "\"p-") + n(i) + R"(":"/g/)" + n(i) + "\"";
  t += R"(},"binds":{)";
  for (size_t i = 0; i < kNames; ++i) t += (i > 0 ? ",\"r-" : "\"r-") + n(i) + R"(":"/b/)" + n(i) + "\"";
  t += "}}";
  return t;
}

void strictRead(benchmark::State& state, const std::string& text, bool passes) {
  (void)catalogue::vocabulary();
  (void)catalogue::seatTable();
  for (auto _ : state) {
    vorl::Result<catalogue::Manifest> read = catalogue::parseManifest(text, nullptr);
    if (bool(read) != passes) state.SkipWithError(read ? "the manifest passed" : read.error().Text().c_str());
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void passes(benchmark::State& state) {
  static const std::string text = soundManifest();
  strictRead(state, text, true);
}

void refused(benchmark::State& state) {
  static const std::string text = refusedManifest();
  strictRead(state, text, false);
}

void longLists(benchmark::State& state) {
  static const std::string text = longListsManifest();
  strictRead(state, text, true);
}

void forInputs(benchmark::State& state) {
  static const std::string text = soundManifest();
  (void)catalogue::vocabulary();
  (void)catalogue::seatTable();
  for (auto _ : state) {
    vorl::Result<catalogue::Manifest> read = catalogue::ParseManifestForInputs(text);
    if (!read) state.SkipWithError(read.error().Text().c_str());
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(passes)->Name("strict-read/manifest")->Unit(benchmark::kMicrosecond);
BENCHMARK(refused)->Name("strict-read/refused-manifest")->Unit(benchmark::kMicrosecond);
BENCHMARK(longLists)->Name("strict-read/long-lists")->Unit(benchmark::kMicrosecond);
BENCHMARK(forInputs)->Name("read-for-inputs/manifest")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
