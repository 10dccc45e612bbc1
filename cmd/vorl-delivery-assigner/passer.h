// A pass and the order of its steps. The passer is made once by the follow
// loop and used by the loop task alone; each step is a unit of its own
// (steps.h), handed the views it reads.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>

#include "cmd/vorl-delivery-assigner/loop.h"
#include "cmd/vorl-delivery-assigner/mirror.h"
#include "cmd/vorl-delivery-assigner/pass_views.h"
#include "cmd/vorl-delivery-assigner/step_kit.h"
#include "cmd/vorl-delivery-assigner/steps.h"
#include "platform/bus/kv.h"
#include "platform/context/context.h"

namespace vorl::assigner {

// How a passer runs, set when it is made.
struct PassConfig {
  // May be empty: then no condition is said and none is memoised.
  SayFn say{};
  // Unset in the bus mode, which reads the system time.
  ClockFn now{};
  // Unset when the puts bucket is not bound or its watch could not start.
  PutActs* acts = nullptr;
  // True once the watch of the puts bucket has ended.
  std::function<bool()> putsOff{};
  // Set, every pass decodes the whole mirror and decides every module's
  // wants again; unset, a pass decodes what changed since the last and
  // decides again only the modules whose facts changed. Both give the same
  // writes, conditions and log lines.
  bool recompute = false;
  // Unset but in the check that the views route every key a decision reads
  // to the module decided.
  DecisionReadFn onDecisionRead{};
};

class Passer {
 public:
  Passer(const ByName<platform::bus::KeyValue>* buckets, Mirror* mirror, LogFn log, PassConfig config = {},
         WriteSink sink = {});
  Passer(const Passer&) = delete;
  Passer& operator=(const Passer&) = delete;

  // One pass: every step in its order, each step's writes waited for before
  // the next step starts.
  void Pass(const Context& ctx);
  // How many writes and deletes the bus refused since start.
  uint64_t RefusedWrites() const { return kit_.refusedWrites(); }

 private:
  friend struct PasserAccess;  // the steps' own tests

  // Brings the views up to the mirror: what changed since, or all of it
  // when recomputing or before the first pass. The steps after the wants
  // bring up only the buckets they read of the views (`only`), leaving the
  // passes' own writes to be decoded once, at the next pass.
  PassViews& refresh(std::initializer_list<std::string_view> only = {});
  // The indexer's manifests by digest.
  Getter manifests() const;
  // Each step brought its views and run, without waiting for its writes.
  void runWants(const Context& ctx, const Getter& manifestsOf);
  void runPuts(const Context& ctx, const Getter& manifestsOf);
  void runNodeWants(const Context& ctx);
  void runBackups(const Context& ctx);

  PassConfig config_;
  StepKit kit_;
  PassViews views_;
  bool filled_ = false;
  WantsStep wants_;
  PutsStep puts_;
  NodeWantsStep nodeWants_;
  BackupsStep backups_;
};

}  // namespace vorl::assigner
