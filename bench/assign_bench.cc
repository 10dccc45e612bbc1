// The want rules over one module on 10, 100 and 1,000 nodes, in three
// situations: steady (every node runs the trunk and wants it: nothing to
// write), rolling out (the canary runs the trunk healthy and every other
// want moves to it) and held (the trunk failed and every node is set back).
// The module needs a provision whose provider is on every node, so a reading
// of the rules that looked across the node list once per node would show as
// a cost per node growing with the nodes. Compositions come from a prepared
// map, so the figures are the rules' own. Names are "wants/<situation>/<nodes>";
// each reports nodes per second and the fitted growth in nodes.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/assign/wants.h"
#include "sdk/catalogue/model/manifest.h"

namespace assign = vorl::assign;
namespace delivery = vorl::sdk::delivery;

namespace {

const std::string trunk = "src2:" + std::string(64, 'a');
const std::string before = "src2:" + std::string(64, 'b');

std::string digestAt(const std::string& fp) { return "sha256:" + std::string(64, fp[5]); }

delivery::Have running(const std::string& fp, const char* health) {
  delivery::Have h;
  h.V = 1;
  h.FP = fp;
  h.Composed = digestAt(fp);
  h.Phase = "running";
  h.Health = health;
  return h;
}

enum class Situation { steady, rollingOut, held };

struct Fixture {
  assign::Module m;
  assign::Nodes n;
  assign::ByName<delivery::Want> wants;
  assign::ByName<std::string> lastHealthy;
  std::shared_ptr<std::unordered_map<std::string, delivery::ComposedDigest>> composed =
      std::make_shared<std::unordered_map<std::string, delivery::ComposedDigest>>();

  Fixture(int nodes, Situation s) {
    auto manifest = std::make_shared<vorl::sdk::catalogue::Manifest>();
    manifest->Module = "m";
    manifest->Requires = {"db"};
    m.Name = "m";
    m.FP = trunk;
    m.Built = true;
    m.Granted = true;
    m.Held = s == Situation::held;
    m.Manifest = manifest;
    m.GrantedOn = [](std::string_view) { return true; };
    auto c = composed;
    m.Composed = [c](std::string_view node, std::string_view fp) -> std::optional<delivery::ComposedDigest> {
      std::string key(node);
      key += ' ';
      key += fp;
      auto it = c->find(key);
      if (it == c->end()) return std::nullopt;
      return it->second;
    };
    std::vector<std::string>& providers = n.Providers["db"]["pg"];
    for (int i = 0; i < nodes; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "n%04d", i);
      // Assigned in no particular order.
      std::string node = name;
      m.Nodes.push_back(node);
      providers.push_back(node);
      n.Online[node] = true;
      n.Haves[node]["pg"] = running(before, "ok");
      for (const std::string& fp : {trunk, before}) {
        delivery::ComposedDigest d;
        d.V = 1;
        d.Digest = digestAt(fp);
        d.Judgement = "recreates";
        (*composed)[node + " " + fp] = d;
      }
      const bool canary = i == 0;
      switch (s) {
        case Situation::steady:
          n.Haves[node]["m"] = running(trunk, "ok");
          wants[node] = delivery::Want{1, trunk, digestAt(trunk), false, "", 0, "", "", false, false};
          break;
        case Situation::rollingOut:
          n.Haves[node]["m"] = canary ? running(trunk, "ok") : running(before, "ok");
          wants[node] = delivery::Want{
              1, canary ? trunk : before, digestAt(canary ? trunk : before), false, "", 0, "", "", false, false};
          break;
        case Situation::held:
          n.Haves[node]["m"] = running(trunk, canary ? "failed" : "ok");
          wants[node] = delivery::Want{1, trunk, digestAt(trunk), false, "", 0, "", "", false, false};
          lastHealthy[node] = before;
          break;
      }
    }
    std::reverse(m.Nodes.begin(), m.Nodes.end());
  }
};

void run(benchmark::State& state, Situation s) {
  const int nodes = static_cast<int>(state.range(0));
  Fixture f(nodes, s);
  size_t written = 0;
  for (auto _ : state) {
    assign::Outcome out = assign::Wants(f.m, f.n, f.wants, f.lastHealthy);
    written = out.Wants.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * nodes);
  state.SetComplexityN(nodes);
  state.counters["written"] = static_cast<double>(written);
}

void steady(benchmark::State& state) { run(state, Situation::steady); }
void rollingOut(benchmark::State& state) { run(state, Situation::rollingOut); }
void held(benchmark::State& state) { run(state, Situation::held); }

}  // namespace

BENCHMARK(steady)->Name("wants/steady")->RangeMultiplier(10)->Range(10, 1000)->Complexity(benchmark::oN);
BENCHMARK(rollingOut)->Name("wants/rolling-out")->RangeMultiplier(10)->Range(10, 1000)->Complexity(benchmark::oN);
BENCHMARK(held)->Name("wants/held")->RangeMultiplier(10)->Range(10, 1000)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
