// The steps of a passer, for their own tests, which run one step at a time
// and look at what a step keeps.
#pragma once

#include <functional>
#include <utility>

#include "cmd/vorl-delivery-assigner/passer.h"

namespace vorl::assigner {

struct PasserAccess {
  static StepKit& kit(Passer& p) { return p.kit_; }
  static WantsStep& wants(Passer& p) { return p.wants_; }
  static PutsStep& puts(Passer& p) { return p.puts_; }
  static BackupsStep& backups(Passer& p) { return p.backups_; }

  static void runWants(Passer& p, const Context& ctx) { p.runWants(ctx, p.manifests()); }
  static void runPuts(Passer& p, const Context& ctx) { p.runPuts(ctx, p.manifests()); }
  static void runNodeWants(Passer& p, const Context& ctx) { p.runNodeWants(ctx); }
  static void runBackups(Passer& p, const Context& ctx) { p.runBackups(ctx); }

  static void setActs(Passer& p, PutActs* acts) {
    p.config_.acts = acts;
    p.puts_.setActs(acts);
  }
  static void setPutsOff(Passer& p, std::function<bool()> off) { p.config_.putsOff = std::move(off); }
};

}  // namespace vorl::assigner
