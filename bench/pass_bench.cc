// The assigner's pass over a synthetic vorl of 1,000 nodes and 50 modules,
// in two densities (bench/synthetic_vorl.h), without the bus: the passes'
// writes go to a sink that takes every one, and the manifests come from a
// map through the mirror's cache.
//
// - pass/first/<density>: the first pass over a freshly filled mirror (the
//   wants bucket empty), one pass per iteration;
// - pass/steady/<density>: a pass after one have record changed, over the
//   mirror the first pass left, as the watcher of that bucket would store it;
// - pass/steady-probed/<density>: the same while another task keeps taking
//   the mirror's lock, as the watchers do, and times how long it waits;
// - views/<view>/<density>: the views a pass reads, one at a time;
// - mirror/read-biggest/<density>: Mirror::Read of the bucket with the most
//   keys, and the longest another task waited for the mirror's lock
//   meanwhile (the pass's longest hold is the Read of that bucket);
// - memory/<density>: the heap the mirror holds beside the bytes it mirrors,
//   after the fill (manifest cache and healthy history in), after the first
//   pass, and after the next, which decodes the echoes of the first pass's
//   writes (the views as they stay from then on);
// - memory/fresh-texts: the heap's growth while a peer rewrites the same 24
//   have keys (4 nodes, 6 modules) 100,000 times, each with a fingerprint
//   and a build id never seen before and running healthy, a pass after each
//   round of the 24: it stays flat when what the views and the mirror keep
//   is bounded by what they mirror, not by what they have heard;
// - bus/wants-50k: 50,000 wants written through the passes' writes to a
//   nats-server of its own, Put for each and one Flush.
//
// Every pass benchmark reports per pass: the median and 95th percentile of
// its time, the JSON documents parsed (every record decode parses one: the
// parse entries of the JSON layer are wrapped at link time and counted),
// the allocations (a global operator new counts them; the heap in use is
// malloc's own count), the writes and log lines the pass made, and the time
// per assignment. The pass is the passer's whole pass: whichever steps are
// built run, with nothing here to change as more of them are.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/synthetic_vorl.h"
#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/loop.h"
#include "cmd/vorl-delivery-assigner/passer.h"
#include "cmd/vorl-delivery-assigner/views.h"
#include "platform/json/value.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/want.h"
#include "tests/bus/server.h"

// ---- allocations: every operator new of the process is counted ------------

namespace {
std::atomic<uint64_t> allocations{0};

void* allocate(size_t n, std::align_val_t align = std::align_val_t(alignof(std::max_align_t))) {
  void* p = nullptr;
  if (static_cast<size_t>(align) <= alignof(std::max_align_t)) {
    p = std::malloc(n == 0 ? 1 : n);
  } else if (posix_memalign(&p, static_cast<size_t>(align), n == 0 ? 1 : n) != 0) {
    p = nullptr;
  }
  if (p == nullptr) throw std::bad_alloc();
  allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void release(void* p) noexcept { std::free(p); }

// The bytes the heap has handed out and not taken back, as malloc counts them.
int64_t heapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return static_cast<int64_t>(mi.uordblks + mi.hblkhd);
}
}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, std::align_val_t a) { return allocate(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return allocate(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }

// ---- JSON parses: the JSON layer's four parse entries, wrapped -------------
//
// The link of this benchmark sends every call of these entries from another
// object file to the wrappers below (--wrap, bench/CMakeLists.txt), which
// count and call on.

namespace json = vorl::platform::json;
using ParsedDoc = vorl::Result<json::Document>;

namespace {
std::atomic<uint64_t> parses{0};
}  // namespace

ParsedDoc realParseWhole(std::string) asm(
    "__real__ZN4vorl8platform4json10ParseWholeENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
ParsedDoc realParseFirst(std::string) asm(
    "__real__ZN4vorl8platform4json10ParseFirstENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
ParsedDoc realParseWholeView(std::string_view) asm(
    "__real__ZN4vorl8platform4json14ParseWholeViewESt17basic_string_viewIcSt11char_traitsIcEE");
ParsedDoc realParseFirstView(std::string_view) asm(
    "__real__ZN4vorl8platform4json14ParseFirstViewESt17basic_string_viewIcSt11char_traitsIcEE");
ParsedDoc countedParseWhole(std::string) asm(
    "__wrap__ZN4vorl8platform4json10ParseWholeENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
ParsedDoc countedParseFirst(std::string) asm(
    "__wrap__ZN4vorl8platform4json10ParseFirstENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
ParsedDoc countedParseWholeView(std::string_view) asm(
    "__wrap__ZN4vorl8platform4json14ParseWholeViewESt17basic_string_viewIcSt11char_traitsIcEE");
ParsedDoc countedParseFirstView(std::string_view) asm(
    "__wrap__ZN4vorl8platform4json14ParseFirstViewESt17basic_string_viewIcSt11char_traitsIcEE");

ParsedDoc countedParseWhole(std::string text) {
  parses.fetch_add(1, std::memory_order_relaxed);
  return realParseWhole(std::move(text));
}
ParsedDoc countedParseFirst(std::string text) {
  parses.fetch_add(1, std::memory_order_relaxed);
  return realParseFirst(std::move(text));
}
ParsedDoc countedParseWholeView(std::string_view text) {
  parses.fetch_add(1, std::memory_order_relaxed);
  return realParseWholeView(text);
}
ParsedDoc countedParseFirstView(std::string_view text) {
  parses.fetch_add(1, std::memory_order_relaxed);
  return realParseFirstView(text);
}

namespace {

namespace assigner = vorl::assigner;
namespace delivery = vorl::sdk::delivery;
using vorl::bench::Density;
using vorl::bench::SyntheticVorl;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "pass_bench: %s\n", what.c_str());
  std::exit(1);
}

const SyntheticVorl& vorlOf(Density d) {
  static const SyntheticVorl sparse = vorl::bench::MakeSyntheticVorl(Density::Sparse);
  static const SyntheticVorl dense = vorl::bench::MakeSyntheticVorl(Density::Dense);
  return d == Density::Sparse ? sparse : dense;
}

// A mirror filled as the watches fill it, with the manifest cache warm.
std::unique_ptr<assigner::Mirror> filledWorld(const SyntheticVorl& v) {
  auto w = std::make_unique<assigner::Mirror>();
  v.Fill(*w);
  v.WarmManifests(*w, assigner::Context());
  return w;
}

// A passer without the bus: every write is taken, and counted.
struct Bench {
  const assigner::ByName<vorl::platform::bus::KeyValue> buckets{};
  std::unique_ptr<assigner::Mirror> world;
  uint64_t written = 0;
  uint64_t logged = 0;
  std::unique_ptr<assigner::Passer> passer;

  explicit Bench(const SyntheticVorl& v, bool recompute = false) : world(filledWorld(v)) {
    passer = std::make_unique<assigner::Passer>(
        &buckets, world.get(), [this](const std::string&) { ++logged; }, assigner::PassConfig{.recompute = recompute},
        [this](const std::string&, const std::string&, const std::optional<std::string>&) -> vorl::Status {
          ++written;
          return vorl::Ok();
        });
  }
};

double percentile(std::vector<double> xs, double p) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  size_t at = static_cast<size_t>(p * static_cast<double>(xs.size() - 1) + 0.5);
  return xs[std::min(at, xs.size() - 1)];
}

// Per-pass figures around the passes of one benchmark.
struct PassFigures {
  std::vector<double> ms;
  uint64_t parses0 = parses.load(), allocs0 = allocations.load(), written0 = 0;

  void Report(benchmark::State& state, uint64_t written, size_t assignments) const {
    const double n = static_cast<double>(std::max<size_t>(ms.size(), 1));
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["parses"] = static_cast<double>(parses.load() - parses0) / n;
    state.counters["allocs"] = static_cast<double>(allocations.load() - allocs0) / n;
    state.counters["writes"] = static_cast<double>(written - written0) / n;
    state.counters["ns_per_assignment"] = percentile(ms, 0.5) * 1e6 / static_cast<double>(assignments);
    state.counters["assignments"] = static_cast<double>(assignments);
  }
};

void firstPass(benchmark::State& state, Density d) {
  const SyntheticVorl& v = vorlOf(d);
  std::vector<double> ms;
  uint64_t written = 0, logged = 0, passParses = 0, passAllocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<Bench>(v);
    // Only the pass's own parses and allocations count, not the fill's.
    const uint64_t parses0 = parses.load(), allocs0 = allocations.load();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    b->passer->Pass(assigner::Context());
    const auto t1 = Clock::now();
    state.PauseTiming();
    passParses += parses.load() - parses0;
    passAllocs += allocations.load() - allocs0;
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    written += b->written;
    logged += b->logged;
    b.reset();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["parses"] = static_cast<double>(passParses) / n;
  state.counters["allocs"] = static_cast<double>(passAllocs) / n;
  state.counters["writes"] = static_cast<double>(written) / n;
  state.counters["logged"] = static_cast<double>(logged) / n;
  state.counters["assignments"] = static_cast<double>(v.assignments);
}

// A mirror after the first pass, and the one have that changes.
struct Steady {
  const SyntheticVorl& v;
  Bench b;
  size_t turn = 0;
  explicit Steady(const SyntheticVorl& vorl, bool recompute = false) : v(vorl), b(vorl, recompute) {
    b.passer->Pass(assigner::Context());
    // And the pass the echoes of the first pass's writes bring.
    b.passer->Pass(assigner::Context());
  }
  // The watcher stores the changed have and wakes the loop.
  void Change() { b.world->Put(assigner::kHaveBucket, v.changingHave, v.changedValue[turn++ % 2]); }
};

// One steady turn: the change and the pass after it. Kept out of line so an
// instruction count can take these turns alone (valgrind --tool=callgrind
// --collect-atstart=no --toggle-collect='*steadyTurn*'), whatever the
// machine's load.
[[gnu::noinline]] void steadyTurn(Steady& s) {
  s.Change();
  s.b.passer->Pass(assigner::Context());
}

// Another task that takes the mirror's lock over and over, as a watcher
// storing a value does, and keeps the longest it waited: how long the lock
// was held at most by whatever ran meanwhile.
class LockProbe {
 public:
  LockProbe(const assigner::Mirror& w, const std::string& key)
      : task_([this, &w, key] {
          while (!stop_.load(std::memory_order_relaxed)) {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(w.Changed(assigner::kHaveBucket, key));
            const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
            longestNs_ = std::max(longestNs_, ns);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
          }
        }) {}
  ~LockProbe() { (void)Stop(); }
  LockProbe(const LockProbe&) = delete;
  LockProbe& operator=(const LockProbe&) = delete;

  // Stops the task; the longest wait in microseconds.
  double Stop() {
    stop_ = true;
    if (task_.joinable()) task_.join();
    return static_cast<double>(longestNs_) / 1e3;
  }

 private:
  std::atomic<bool> stop_{false};
  int64_t longestNs_ = 0;  // the probe's own; read after the join
  std::thread task_;
};

void steadyPass(benchmark::State& state, Density d, bool probed, bool recompute = false) {
  const SyntheticVorl& v = vorlOf(d);
  Steady s(v, recompute);
  const uint64_t written0 = s.b.written;

  std::optional<LockProbe> probe;
  if (probed) probe.emplace(*s.b.world, v.changingHave);
  const uint64_t logged0 = s.b.logged;
  PassFigures fig;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    steadyTurn(s);
    fig.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  if (probe) state.counters["longest_lock_wait_us"] = probe->Stop();
  fig.written0 = written0;
  fig.Report(state, s.b.written, v.assignments);
  state.counters["logged"] =
      static_cast<double>(s.b.logged - logged0) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

void steady(benchmark::State& state, Density d) { steadyPass(state, d, false); }
void steadyProbed(benchmark::State& state, Density d) { steadyPass(state, d, true); }
// The same pass deciding everything again from the whole mirror, as the
// passer does when told to recompute.
void steadyRecomputing(benchmark::State& state, Density d) { steadyPass(state, d, false, true); }

// ---- the views a pass reads ------------------------------------------------

// The parses and allocations from its making on, per iteration.
struct Counted {
  uint64_t parses0 = parses.load(), allocs0 = allocations.load();
  void Report(benchmark::State& state) const {
    const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["parses"] = static_cast<double>(parses.load() - parses0) / n;
    state.counters["allocs"] = static_cast<double>(allocations.load() - allocs0) / n;
  }
};

template <class View>
void view(benchmark::State& state, Density d, View&& read) {
  const SyntheticVorl& v = vorlOf(d);
  Steady s(v);
  const Counted counted;
  for (auto _ : state) benchmark::DoNotOptimize(read(*s.b.world, v));
  counted.Report(state);
}

assigner::ByName<std::shared_ptr<const vorl::sdk::catalogue::Manifest>> manifestsOf(assigner::Mirror& w,
                                                                                    const SyntheticVorl& v) {
  assigner::ByName<std::shared_ptr<const vorl::sdk::catalogue::Manifest>> out;
  const assigner::Getter get = v.ManifestsGetter();
  for (size_t m = 0; m < v.modules.size(); ++m) {
    out[v.modules[m]] = w.Manifest(assigner::Context(), get, vorl::bench::ManifestDigest(m)).manifest;
  }
  return out;
}

void viewAssigned(benchmark::State& state, Density d) {
  view(state, d, [](assigner::Mirror& w, const SyntheticVorl&) { return w.AssignedView(); });
}
void viewTrunk(benchmark::State& state, Density d) {
  view(state, d, [](assigner::Mirror& w, const SyntheticVorl&) { return assigner::Trunk(w); });
}
void viewWantsOf(benchmark::State& state, Density d) {
  view(state, d, [](assigner::Mirror& w, const SyntheticVorl&) { return assigner::WantsOf(w); });
}
void viewNodeComposed(benchmark::State& state, Density d) {
  view(state, d, [](assigner::Mirror& w, const SyntheticVorl&) { return assigner::NodeComposed(w); });
}
void viewNodes(benchmark::State& state, Density d) {
  const SyntheticVorl& v = vorlOf(d);
  Steady s(v);
  auto manifests = manifestsOf(*s.b.world, v);
  auto assigned = s.b.world->AssignedView().byNode;
  const Counted counted;
  for (auto _ : state) benchmark::DoNotOptimize(assigner::NodesView(*s.b.world, manifests, assigned));
  counted.Report(state);
}
// The single-key views, once for every assigned pair, as the want rules ask
// them: the composition at the trunk and the last healthy fingerprint.
void viewPerPair(benchmark::State& state, Density d) {
  const SyntheticVorl& v = vorlOf(d);
  Steady s(v);
  const Counted counted;
  for (auto _ : state) {
    for (size_t m = 0; m < v.modules.size(); ++m) {
      const std::string fp = vorl::bench::Fingerprint(m, vorl::bench::kTrunkVersion);
      for (const std::string& node : v.nodesOf.at(v.modules[m])) {
        benchmark::DoNotOptimize(assigner::Composed(*s.b.world, node, v.modules[m], fp));
        benchmark::DoNotOptimize(s.b.world->LastHealthy(node, v.modules[m], fp));
      }
    }
  }
  counted.Report(state);
}

void readBiggest(benchmark::State& state, Density d) {
  const SyntheticVorl& v = vorlOf(d);
  Steady s(v);
  std::string biggest;
  size_t keys = 0;
  for (const vorl::bench::Entry& e : v.entries) {
    if (size_t n = s.b.world->Read(e.bucket).size(); n > keys) {
      keys = n;
      biggest = e.bucket;
    }
    if (keys >= v.assignments + v.nodes.size()) break;
  }
  std::vector<double> us;
  LockProbe probe(*s.b.world, v.changingHave);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(s.b.world->Read(biggest));
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  state.counters["longest_lock_wait_us"] = probe.Stop();
  state.SetLabel(biggest);
  state.counters["keys"] = static_cast<double>(keys);
  state.counters["p50_us"] = percentile(us, 0.5);
  state.counters["max_us"] = percentile(us, 1.0);
}

// ---- memory ----------------------------------------------------------------

size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

void memory(benchmark::State& state, Density d) {
  const SyntheticVorl& v = vorlOf(d);
  for (auto _ : state) {
    malloc_trim(0);
    const int64_t heap0 = heapInUse();
    const size_t rss0 = residentBytes();
    Bench b(v);
    const int64_t heapFilled = heapInUse() - heap0;
    const size_t rssFilled = residentBytes() - rss0;
    const size_t mirroredFilled = v.MirroredBytes(*b.world);
    b.passer->Pass(assigner::Context());
    const int64_t heapPassed = heapInUse() - heap0;
    const size_t mirroredPassed = v.MirroredBytes(*b.world);
    state.counters["mirrored_MB"] = static_cast<double>(mirroredFilled) / 1e6;
    state.counters["heap_filled_MB"] = static_cast<double>(heapFilled) / 1e6;
    state.counters["rss_filled_MB"] = static_cast<double>(rssFilled) / 1e6;
    state.counters["filled_x"] = static_cast<double>(heapFilled) / static_cast<double>(mirroredFilled);
    state.counters["mirrored_passed_MB"] = static_cast<double>(mirroredPassed) / 1e6;
    state.counters["heap_passed_MB"] = static_cast<double>(heapPassed) / 1e6;
    state.counters["passed_x"] = static_cast<double>(heapPassed) / static_cast<double>(mirroredPassed);
    b.passer->Pass(assigner::Context());
    const int64_t heapSteady = heapInUse() - heap0;
    const size_t mirroredSteady = v.MirroredBytes(*b.world);
    state.counters["heap_steady_MB"] = static_cast<double>(heapSteady) / 1e6;
    state.counters["steady_x"] = static_cast<double>(heapSteady) / static_cast<double>(mirroredSteady);
  }
}

// A peer that keeps writing valid have records with fresh texts.
void freshTexts(benchmark::State& state) {
  constexpr size_t kNodesHere = 4, kModulesHere = 6, kWarm = 10'000, kChanges = 100'000;
  std::vector<std::string> keys;
  for (size_t n = 0; n < kNodesHere; ++n) {
    for (size_t m = 0; m < kModulesHere; ++m) {
      vorl::Result<std::string> key = delivery::HaveKey(vorl::bench::NodeName(n), vorl::bench::ModuleName(m));
      if (!key) die(key.error().Text());
      keys.push_back(std::move(*key));
    }
  }
  for (auto _ : state) {
    assigner::Mirror world;
    const assigner::ByName<vorl::platform::bus::KeyValue> buckets;
    assigner::Passer passer(
        &buckets, &world, [](const std::string&) {}, {},
        [](const std::string&, const std::string&, const std::optional<std::string>&) { return vorl::Ok(); });
    size_t written = 0;
    auto rewrite = [&](size_t changes) {
      for (size_t i = 0; i < changes; ++i, ++written) {
        char fp[80];
        std::snprintf(fp, sizeof fp, "src2:%064zx", written);
        world.Put(assigner::kHaveBucket, keys[written % keys.size()],
                  std::string(R"({"v":1,"fp":")") + fp + R"(","build":"b-)" + std::to_string(written) +
                      R"(","phase":"running","health":"ok"})");
        if (written % keys.size() == keys.size() - 1) passer.Pass(assigner::Context());
      }
    };
    rewrite(kWarm);
    malloc_trim(0);
    const int64_t heap0 = heapInUse();
    rewrite(kChanges);
    malloc_trim(0);
    const int64_t grown = heapInUse() - heap0;
    state.counters["changes"] = static_cast<double>(kChanges);
    state.counters["heap_growth_bytes"] = static_cast<double>(grown);
    state.counters["bytes_per_change"] = static_cast<double>(grown) / static_cast<double>(kChanges);
  }
}

// ---- the first pass's writes on the bus ------------------------------------

void busWants(benchmark::State& state) {
  static std::unique_ptr<vorl::tests::bus::Server> server = [] {
    auto s = vorl::tests::bus::Server::Start(vorl::tests::bus::DefaultConfig());
    if (!s) die("the bus did not start: " + s.error().Text());
    return std::move(*s);
  }();
  constexpr size_t kWants = 50000;
  std::vector<std::pair<std::string, delivery::Want>> wants;
  wants.reserve(kWants);
  for (size_t i = 0; i < kWants; ++i) {
    const size_t n = i % vorl::bench::kNodes, m = i / vorl::bench::kNodes;
    delivery::Want w;
    w.V = delivery::Version;
    w.FP = vorl::bench::Fingerprint(m, vorl::bench::kTrunkVersion);
    w.Composed = vorl::bench::CompositionDigest(n, m, vorl::bench::kTrunkVersion);
    vorl::Result<std::string> key = delivery::WantKey(vorl::bench::NodeName(n), vorl::bench::ModuleName(m));
    if (!key) die(key.error().Text());
    wants.emplace_back(std::move(*key), std::move(w));
  }
  uint64_t logged = 0;
  std::vector<double> secs;
  size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A bucket of its own for each round, so every round writes new keys
    // into an empty bucket as the first pass does.
    const std::string bucket = std::string(assigner::kWantsBucket);
    auto kv = server->CreateBucket(bucket + "-" + std::to_string(round++));
    if (!kv) die("no bucket: " + kv.error().Text());
    // The writes name the wants bucket; bind the round's bucket under it.
    assigner::ByName<vorl::platform::bus::KeyValue> buckets;
    buckets.emplace(bucket, *kv);
    assigner::Mirror world;
    assigner::Writes writes(&buckets, &world, [&logged](const std::string&) { ++logged; });
    state.ResumeTiming();
    const auto t0 = Clock::now();
    for (const auto& [key, want] : wants) {
      writes.Put(assigner::Context(), bucket, key, [&want = want] { return delivery::EncodeWant(want); });
    }
    writes.Flush(assigner::Context());
    secs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    state.PauseTiming();
    if (world.Read(bucket).size() != kWants) state.SkipWithError("not every want reached the mirror");
    state.ResumeTiming();
  }
  state.counters["p50_s"] = percentile(secs, 0.5);
  state.counters["max_s"] = percentile(secs, 1.0);
  state.counters["wants_per_s"] = static_cast<double>(kWants) / percentile(secs, 0.5);
  state.counters["logged"] = static_cast<double>(logged);
}

// Registers fn as "<name>/sparse" and "<name>/dense", each tuned alike.
template <class Tune>
void inBothDensities(const std::string& name, void (*fn)(benchmark::State&, Density), Tune tune) {
  for (Density d : {Density::Sparse, Density::Dense}) {
    const std::string full = name + "/" + std::string(vorl::bench::DensityName(d));
    tune(benchmark::RegisterBenchmark(full.c_str(), fn, d));
  }
}

const bool registered = [] {
  auto ms = [](auto* b) { b->Unit(benchmark::kMillisecond); };
  // First, while the heap holds nothing else that could hide the mirror's growth.
  inBothDensities("memory", memory, [](auto* b) { b->Iterations(1)->Unit(benchmark::kMillisecond); });
  benchmark::RegisterBenchmark("memory/fresh-texts", freshTexts)->Iterations(1)->Unit(benchmark::kMillisecond);
  inBothDensities("pass/first", firstPass, [](auto* b) { b->Iterations(5)->Unit(benchmark::kMillisecond); });
  inBothDensities("pass/steady", steady, [](auto* b) { b->Iterations(50)->Unit(benchmark::kMillisecond); });
  inBothDensities("pass/steady-probed", steadyProbed,
                  [](auto* b) { b->Iterations(50)->Unit(benchmark::kMillisecond); });
  inBothDensities("pass/steady-recomputing", steadyRecomputing,
                  [](auto* b) { b->Iterations(10)->Unit(benchmark::kMillisecond); });
  inBothDensities("views/assigned", viewAssigned, ms);
  inBothDensities("views/trunk", viewTrunk, [](auto* b) { b->Unit(benchmark::kMicrosecond); });
  inBothDensities("views/nodes", viewNodes, ms);
  inBothDensities("views/wants-of", viewWantsOf, ms);
  inBothDensities("views/node-composed", viewNodeComposed, ms);
  inBothDensities("views/composed-and-last-healthy-per-pair", viewPerPair, ms);
  inBothDensities("mirror/read-biggest", readBiggest, [](auto* b) { b->Unit(benchmark::kMicrosecond); });
  benchmark::RegisterBenchmark("bus/wants-50k", busWants)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
