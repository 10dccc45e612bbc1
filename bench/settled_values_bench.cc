// The work done for each vorl offer of every other node in a planner call:
// the settings layers laid over served values and contributions (Settle and
// overridden, 100 served keys and 3 layers), and a provider's own names
// filled into its served values (ServedOwnNames, 10 own-name placeholders).
// Each reports its time and its allocations per call; a global operator new
// counts them.
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/json/codec.h"
#include "sdk/catalogue/document/document.h"
#include "sdk/catalogue/machine/served_own_names.h"
#include "sdk/catalogue/machine/settings_layers.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace {
// Counts over the whole process, so a reading only means something as a difference between two
// loads. Relaxed order is enough because no other memory is published through it.
std::atomic<uint64_t> allocations{0};

// malloc may answer a size of 0 with null, so 0 asks for 1 byte and null can only mean failure. A
// failed allocation throws before it is counted.
void* allocate(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// Memory from allocate comes from malloc, so it must go back through free; the delete forms below
// all lead here to keep that pairing.
void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The sized forms drop the size, since free needs only the pointer.
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

namespace catalogue = vorl::sdk::catalogue;
namespace json = vorl::platform::json;

namespace {

std::string n(size_t i) { return std::to_string(i); }

// Aborts on a text that does not decode, so a slip in a literal ends the run instead of timing
// empty values.
catalogue::Values valuesOf(const std::string& doc) {
  catalogue::Values out;
  if (!json::Unmarshal(doc, out)) std::abort();
  return out;
}

// 100 served keys: addresses and URLs that name settings, plain texts,
// numbers, and objects a layer merges into.
catalogue::Values servedBase() {
  std::string t = "{";
  for (size_t i = 0; i < 100; ++i) {
    if (i > 0) t += ',';
    t += "\"key-" + n(i) + "\":";
    // Gives 25 keys of each kind. For i = 4 the URL ends in ${setting:path-4}, for i = 6 the
    // number is 8006, and for i = 7 the object has size 7.
    switch (i % 4) {
      case 0: t += R"("https://${setting:host}:${setting:port}/api/${setting:path-)" + n(i % 10) + R"(}")"; break;
      case 1: t += R"("a plain served text without any placeholder in it")"; break;
      case 2: t += n(8000 + i); break;
      default: t += R"({"mode":"on","size":)" + n(i) + R"(,"tls":{"verify":true}})";
    }
  }
  return valuesOf(t + "}");
}

// The host is set in all three layers, and key-3, key-7 and key-11 are objects in the served base
// too, so these layers meet an object with a partial object.
std::vector<catalogue::Layer> threeLayers() {
  std::string vorl = R"({"host":"db.example","key-3":{"mode":"off"},"key-7":{"tls":{"verify":false}})";
  for (size_t i = 0; i < 10; ++i) vorl += ",\"path-" + n(i) + "\":\"p" + n(i) + "\"";
  // Steps from 1 to 97 by 8, which is 13 keys. Each has i % 4 == 1, so only plain texts are
  // replaced and the objects stay for merging.
  for (size_t i = 1; i < 100; i += 8) vorl += ",\"key-" + n(i) + "\":\"replaced " + n(i) + "\"";
  return {
      catalogue::Layer{.From = "default", .Values = valuesOf(R"({"port":5432,"host":"localhost"})"), .Default = true},
      catalogue::Layer{.From = "the vorl", .Values = valuesOf(vorl + "}")},
      catalogue::Layer{.From = "node n2", .Values = valuesOf(R"({"host":"db.n2","key-11":{"mode":"auto"}})")},
  };
}

// The call must return a result that tests false on failure and then has an error text.
template <class Call>
void measure(benchmark::State& state, Call call) {
  // Read after the caller has built its inputs, so their allocations stay out of the count.
  uint64_t before = allocations.load();
  for (auto _ : state) {
    auto got = call();
    if (!got) state.SkipWithError(got.error().Text().c_str());
    benchmark::DoNotOptimize(got);
  }
  // The total is divided by the iterations: 5000 allocations over 100 iterations report 50.
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

// The inputs are built once and captured by reference, so an iteration pays for Settle and its
// result, not for decoding.
void BM_Settle(benchmark::State& state) {
  const catalogue::Values base = servedBase();
  const std::vector<catalogue::Layer> layers = threeLayers();
  measure(state, [&] { return catalogue::Settle(base, layers); });
}
BENCHMARK(BM_Settle)->Name("settle/100-keys-3-layers");

// Takes the same base and layers as BM_Settle, so the two figures can be compared.
void BM_Overridden(benchmark::State& state) {
  const catalogue::Values base = servedBase();
  const std::vector<catalogue::Layer> layers = threeLayers();
  measure(state, [&] { return catalogue::overridden(base, layers, "shop contributing to route"); });
}
BENCHMARK(BM_Overridden)->Name("overridden/100-keys-3-layers");

// A provider whose served values name ten own names through its route
// contribution and two contributions by local name.
void BM_ServedOwnNames(benchmark::State& state) {
  std::string doc = R"({"module":"shop","listens":[{"name":"web","port":8080,"from":"vorl"}],
    "resources":[{"id":"app","type":"container","ports":["8080"]}],
    "settings":{"label":{"kind":"preference","default":"www","why":"the usual"}},
    "contributes":{"route":{"endpoint":"web","label":"${setting:label}"},
                   "dns":{"api":{"endpoint":"web","label":"api"},"admin":{"endpoint":"web","label":"admin"}}},
    "serves":{"shop":{"port":8080)";
  // The loop below goes through these five twice: url-7 takes facts[2], the dns contribution with
  // the local name api.
  const char* facts[] = {"${bound:route:name}", "${bound:route:internal-name}", "${bound:dns:name-api}",
                         "${bound:dns:internal-name-admin}", "${bound:dns:name-admin}"};
  for (size_t i = 0; i < 10; ++i) doc += ",\"url-" + n(i) + "\":\"https://" + facts[i % 5] + "/" + n(i) + "\"";
  // With the port and the ten URLs this makes 51 served values, 40 of them without a placeholder.
  for (size_t i = 0; i < 40; ++i) doc += ",\"plain-" + n(i) + "\":\"text " + n(i) + "\"";
  doc += "}}}";
  vorl::Result<catalogue::Manifest> m = catalogue::ReadManifest(doc);
  if (!m) std::abort();
  const catalogue::Resolution there{.Node = "n2", .At = "n2.internal", .PublicDomain = "n2.example.org"};
  const std::vector<catalogue::Layer> layers =
      catalogue::WithDefaults(*m, {catalogue::Layer{.From = "node n2", .Values = valuesOf(R"({"label":"shop"})")}});
  // Looked up once outside the loop; at throws if the manifest serves nothing under shop.
  const catalogue::Values serves = m->Serves.at("shop");
  measure(state, [&] {
    vorl::Result<catalogue::ServedNames> got = there.ServedOwnNames(*m, "shop", serves, layers);
    // A name left out or a value lost would mean less work was timed, so it ends the run. A failed
    // result passes on to measure, which reports its error.
    if (got && (!got->LeftOut.empty() || got->Serves.size() != serves.size())) std::abort();
    return got;
  });
}
BENCHMARK(BM_ServedOwnNames)->Name("served-own-names/10-placeholders");

}  // namespace

int main(int argc, char** argv) {
  // Called before the benchmarks run, so work done by a first call falls outside their times and
  // allocation counts.
  catalogue::vocabulary();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
