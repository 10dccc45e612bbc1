// The bus path measured against a nats-server of its own: key-value get, put
// and compare-and-set through this layer beside the bare client call made on
// the calling thread ("<what>/ours" and "<what>/bare"), and many puts
// pipelined through this layer. Each reports the threads the process
// started while it ran.
#include <dirent.h>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <nats/nats.h>
#include <optional>
#include <string>

#include "platform/bus/kv.h"
#include "platform/task/task.h"
#include "tests/bus/server.h"

namespace {

namespace pbus = vorl::platform::bus;
namespace task = vorl::platform::task;
using vorl::tests::bus::Server;

// Threads of the process alive now.
int threadsNow() {
  // Linux lists one directory per live thread here. The leading-dot test drops "." and "..", and a
  // directory that cannot be opened counts as 0 threads.
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') n++;
    }
    closedir(d);
  }
  return n;
}

// Ends the whole process, not one benchmark, since they all share the fixture. Being noreturn, it
// lets make() use each result straight after its check.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bus_bench: %s\n", what.c_str());
  std::exit(1);
}

// The server, a bucket, our handles on it, and the bare client's.
struct Fixture {
  // Declared first so that it is destroyed last: members go in reverse order, so kv and nc are let
  // go while the server object still exists.
  std::unique_ptr<Server> server;
  pbus::Connection nc;
  pbus::KeyValue kv;
  natsConnection* bareNc = nullptr;
  jsCtx* bareJs = nullptr;
  kvStore* bareKv = nullptr;

  // The first benchmark to ask pays for the set-up and the rest share it. The library may call a
  // benchmark several times to settle its iteration count, and the server is not started again for
  // that.
  static Fixture& Get() {
    static Fixture f = make();
    return f;
  }

 private:
  static Fixture make() {
    Fixture f;
    auto s = Server::Start(vorl::tests::bus::DefaultConfig());
    if (!s) die("the bus did not start: " + s.error().Text());
    f.server = std::move(*s);
    // The bucket has to exist before either client binds to it by name below.
    auto made = f.server->CreateBucket("bench");
    if (!made) die("no bucket: " + made.error().Text());
    auto nc = f.server->Connect("admin");
    if (!nc) die("no connection: " + nc.error().Text());
    f.nc = *nc;
    auto js = f.nc.JetStreamContext();
    if (!js) die(js.error().Text());
    auto kv = js->BindKeyValue(pbus::Context(), "bench");
    if (!kv) die(kv.error().Text());
    f.kv = *kv;

    const auto& admin = f.server->UserNamed("admin");
    natsOptions* o = nullptr;
    // Each step runs only if the one before it succeeded, so the setters never see options that
    // were not created.
    if (natsOptions_Create(&o) != NATS_OK || natsOptions_SetURL(o, f.server->URL().c_str()) != NATS_OK ||
        natsOptions_SetUserInfo(o, admin.name.c_str(), admin.password.c_str()) != NATS_OK ||
        natsConnection_Connect(&f.bareNc, o) != NATS_OK) {
      die("the bare client did not connect");
    }
    // The connection keeps its own copy of the options, so these can go once it is made.
    natsOptions_Destroy(o);
    jsOptions jo;
    jsOptions_Init(&jo);
    // In milliseconds, so 30 seconds. It is set after jsOptions_Init, which would overwrite it
    // with the default.
    jo.Wait = 30000;
    if (natsConnection_JetStream(&f.bareJs, f.bareNc, &jo) != NATS_OK ||
        js_KeyValue(&f.bareKv, f.bareJs, "bench") != NATS_OK) {
      die("the bare client did not bind the bucket");
    }
    return f;
  }
};

// Counts the threads started between construction and Report.
struct ThreadCount {
  // Both readings are taken as the object is made, so declare it after Fixture::Get and any
  // seeding; otherwise threads started by the set-up would be counted too.
  int before = threadsNow();
  uint64_t oursBefore = task::ThreadsStarted();
  void Report(benchmark::State& state) const {
    // A difference of two live counts: a thread that started and ended in between does not show,
    // and the figure is negative if more ended than started.
    state.counters["threads_alive_added"] = threadsNow() - before;
    state.counters["threads_started_by_layer"] = static_cast<double>(task::ThreadsStarted() - oursBefore);
    state.counters["threads_alive"] = threadsNow();
  }
};

const std::string kValue(200, 'v');

void getOurs(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  if (!f.kv.Put(pbus::Context(), "g", kValue)) state.SkipWithError("seed");
  ThreadCount threads;
  for (auto _ : state) {
    auto e = f.kv.Get(pbus::Context(), "g");
    if (!e) state.SkipWithError(e.error().Text().c_str());
    benchmark::DoNotOptimize(e);
  }
  threads.Report(state);
}

void getBare(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  // Seeded through our layer even for the bare reader, so both read the same key holding the same
  // 200 bytes.
  if (!f.kv.Put(pbus::Context(), "g", kValue)) state.SkipWithError("seed");
  ThreadCount threads;
  for (auto _ : state) {
    kvEntry* e = nullptr;
    if (kvStore_Get(&e, f.bareKv, "g") != NATS_OK) state.SkipWithError("get");
    // The entry belongs to the caller, so freeing it is part of each timed get.
    kvEntry_Destroy(e);
  }
  threads.Report(state);
}

void putOurs(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  ThreadCount threads;
  for (auto _ : state) {
    auto r = f.kv.Put(pbus::Context(), "p", kValue);
    if (!r) state.SkipWithError(r.error().Text().c_str());
  }
  threads.Report(state);
}

void putBare(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  ThreadCount threads;
  for (auto _ : state) {
    uint64_t rev = 0;
    if (kvStore_Put(&rev, f.bareKv, "p", kValue.data(), static_cast<int>(kValue.size())) != NATS_OK) {
      state.SkipWithError("put");
    }
  }
  threads.Report(state);
}

// Compare-and-set over and over, each write expecting the revision the
// last one gave; `write` gives the new revision or nothing.
template <class Write>
void casLoop(benchmark::State& state, Write write) {
  Fixture& f = Fixture::Get();
  auto rev = f.kv.Put(pbus::Context(), "c", kValue);
  if (!rev) state.SkipWithError("seed");
  // The seeding put supplies the first expected revision. If it gave 41, the first write expects
  // 41, and when that returns 42 the next expects 42.
  uint64_t last = rev ? *rev : 0;
  ThreadCount threads;
  for (auto _ : state) {
    std::optional<uint64_t> next = write(f, last);
    if (!next) {
      state.SkipWithError("update");
      // Without a new revision every later write would expect a stale one, so the loop ends here.
      break;
    }
    last = *next;
  }
  threads.Report(state);
}

void casOurs(benchmark::State& state) {
  casLoop(state, [](Fixture& f, uint64_t last) -> std::optional<uint64_t> {
    auto r = f.kv.Update(pbus::Context(), "c", kValue, last);
    return r ? std::optional(*r) : std::nullopt;
  });
}

void casBare(benchmark::State& state) {
  casLoop(state, [](Fixture& f, uint64_t last) -> std::optional<uint64_t> {
    uint64_t next = 0;
    if (kvStore_Update(&next, f.bareKv, "c", kValue.data(), static_cast<int>(kValue.size()), last) != NATS_OK) {
      return std::nullopt;
    }
    return next;
  });
}

// 50,000 puts with up to `window` of them under way at once, all from this
// one task.
void pipelinedPuts(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  const int total = 50000;
  const auto window = static_cast<size_t>(state.range(0));
  ThreadCount threads;
  for (auto _ : state) {
    std::deque<pbus::PendingWrite> inFlight;
    for (int i = 0; i < total; i++) {
      // With a window of 1024, puts 0 to 1023 go out without waiting and put 1024 first waits for
      // put 0. The window must be at least 1, as front() needs an entry.
      if (inFlight.size() == window) {
        if (!inFlight.front().Wait(pbus::Context())) state.SkipWithError("a pipelined put failed");
        inFlight.pop_front();
      }
      // The keys cycle through 1,000 names, so each is written 50 times a pass.
      inFlight.push_back(f.kv.PutAsync(pbus::Context(), "pipe." + std::to_string(i % 1000), kValue));
    }
    // The last writes are waited for inside the timed pass, so its time covers all 50,000 and none
    // runs on into the next.
    for (auto& w : inFlight) {
      if (!w.Wait(pbus::Context())) state.SkipWithError("a pipelined put failed");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(total) * state.iterations());
  threads.Report(state);
}

}  // namespace

BENCHMARK(getOurs)->Name("kv_get/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(getBare)->Name("kv_get/bare")->Unit(benchmark::kMicrosecond);
BENCHMARK(putOurs)->Name("kv_put/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(putBare)->Name("kv_put/bare")->Unit(benchmark::kMicrosecond);
BENCHMARK(casOurs)->Name("kv_cas/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(casBare)->Name("kv_cas/bare")->Unit(benchmark::kMicrosecond);
// One pass is already 50,000 writes, so the count is fixed at one instead of being repeated to
// fill the library's minimum time.
BENCHMARK(pipelinedPuts)->Name("kv_put_50000_pipelined")->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
