// The steps of a pass, each a unit of its own: the wants of every module
// (with the holds, lifts and their asks), the puts, the nodes' own wants
// and the backups. A step is made once by the passer over the pass's kit
// and keeps what it alone needs between passes; each run is handed the
// views it reads and writes through the kit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/vorl-delivery-assigner/mirror.h"
#include "cmd/vorl-delivery-assigner/pass_views.h"
#include "cmd/vorl-delivery-assigner/step_kit.h"
#include "internal/assign/module.h"
#include "internal/assign/put_steps.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "sdk/asks/ask.h"
#include "sdk/catalogue/model/manifest.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/put.h"
#include "sdk/delivery/want.h"

namespace vorl::assigner {

class PutActs;  // the asynchronous acts of puts (put_acts.h)

// Module to node to the put; a record that does not decode is logged.
using PutsByModule = ByName<ByName<sdk::delivery::Put>>;
PutsByModule ReadPuts(StepKit& kit);

// Whether the operator answered the ask stored under askKey with option,
// warranted for the ask stored there now.
bool AnsweredWith(const Mirror& m, std::string_view askKey, std::string_view option);

// The node's stored want of the module, when one decodes: read by key, for
// the few nodes a put or a held module names.
std::optional<sdk::delivery::Want> WantOf(const Mirror& m, std::string_view node, std::string_view module);

// One module on neither list on one node.
struct NeitherOne {
  std::string node;
  std::string module;
  assign::Holding holding;
  bool operator==(const NeitherOne&) const = default;
};

// Holds, lifts and the asks they need (holds.cc). The hold, restore and
// record asks are written once: a stored one is never rewritten. The held
// condition is said once per process.
class Holds {
 public:
  explicit Holds(StepKit& kit) : kit_(kit) {}

  void holdAsk(const Context& ctx, std::string_view module, std::string_view fp,
               const std::optional<sdk::delivery::Held>& fresh);
  void lift(const Context& ctx, std::string_view module, std::string_view fp);
  // The hold as made now (fresh), or as stored.
  sdk::delivery::Held heldHold(std::string_view module, std::string_view fp,
                               const std::optional<sdk::delivery::Held>& fresh) const;
  void heldCondition(const Context& ctx, std::string_view module, std::string_view fp,
                     const std::optional<sdk::delivery::Held>& fresh, bool data);
  void clearHeld(const Context& ctx, std::string_view module, std::string_view fp);
  void restoreAsk(const Context& ctx, std::string_view module, std::string_view node, std::string_view fp);
  void recordAsk(const Context& ctx, std::string_view module, std::string_view fp, const assign::RecordNeed& need);

 private:
  StepKit& kit_;
};

// The wants of every module (wants_pass.cc): turns the views into each
// module's facts, runs the want rules and writes what they decide; at its
// end the neither list's conditions are raised and cleared.
class WantsStep {
 public:
  WantsStep(StepKit& kit, DecisionReadFn onRead = {}) : kit_(kit), holds_(kit), onRead_(std::move(onRead)) {}

  // `manifests` reads the indexer's manifests by digest.
  void Run(const Context& ctx, PassViews& views, const Getter& manifests);

  // Absent until the first run has ended.
  const std::optional<ByName<NeitherOne>>& neither() const { return neither_; }
  Holds& holds() { return holds_; }

 private:
  // Decides one module's wants and writes them; its pairs on the neither
  // list go to `listed`.
  void decide(const Context& ctx, const PassViews& views, const std::string& name,
              const ByName<std::shared_ptr<const sdk::catalogue::Manifest>>& manifests, const assign::Nodes& facts,
              const ByName<ByName<sdk::delivery::Want>>& wanted, PutsByModule& puts, bool first,
              ByName<NeitherOne>& listed, ByName<NeitherOne>& stale);
  // Once the run is ending, a condition that cannot be said is not logged,
  // here or in any step: the stop cuts the step short and the next run
  // says what is left.
  void sayNeither(const Context& ctx, const ByName<NeitherOne>& now, const ByName<NeitherOne>& stale);

  StepKit& kit_;
  Holds holds_;
  DecisionReadFn onRead_;
  std::optional<ByName<NeitherOne>> neither_;
  // Module to its pairs on the neither list as last decided.
  ByName<ByName<NeitherOne>> lastNeither_;
  // Modules whose last decision logged a line: they are decided again.
  Names again_;
  uint64_t failedSeen_ = 0;
};

// The puts (puts_pass.cc): each put not ended is taken one step further.
class PutsStep {
 public:
  PutsStep(StepKit& kit, PutActs* acts) : kit_(kit), acts_(acts) {}

  // `views` are brought up for the assignments; `manifests` reads the
  // indexer's manifests by digest.
  void Run(const Context& ctx, const PutsByModule& byModule, const PassViews& views, const Getter& manifests);

  // The facts of one put but its snapshot's.
  assign::PutWorld putWorld(std::string_view node, std::string_view module, const sdk::delivery::Put& record,
                            const sdk::catalogue::Manifest& manifest, const std::vector<std::string>& assigned) const;
  // The rules' next step of the put identified by id, completed by the
  // rules with what the mirror and the acts tell. `want` is the node's
  // stored want of the module, when there is one.
  assign::PutNext putNext(const std::string& id, const sdk::delivery::Put& read, const assign::PutWorld& facts,
                          const sdk::delivery::Want* want) const;
  // Writes the put's operator ask and starts its snapshot.
  void actOn(const Context& ctx, std::string_view node, std::string_view module, const std::string& identity,
             const assign::PutWorld& facts, const assign::PutNext& next);
  void setActs(PutActs* acts) { acts_ = acts; }

 private:
  // The controller's composition at fingerprint for the node, and whether
  // its grant names the node.
  std::pair<std::optional<sdk::delivery::ComposedDigest>, bool> composedFor(std::string_view node,
                                                                            std::string_view module,
                                                                            std::string_view fingerprint) const;
  // Whether the yes of the ask stored under key performs act.
  Status performs(const std::string& key, const sdk::asks::Act& act) const;
  // Writes next by compare-and-set on the record as read again from the bus,
  // unless that record is another put or stands at another step than read.
  bool writePut(const Context& ctx, const std::string& key, const sdk::delivery::Put& read,
                const sdk::delivery::Put& next);

  StepKit& kit_;
  PutActs* acts_;
};

// Each node's own want (wants_pass.cc): the controller's composition of
// the node itself copied into it.
class NodeWantsStep {
 public:
  explicit NodeWantsStep(StepKit& kit) : kit_(kit) {}

  // `views` are brought up for the compositions; the own wants' keys are
  // brought up here. Recomputing, the views were filled whole.
  void Run(const Context& ctx, PassViews& views, bool recompute);
  // Notes the own wants' keys among the changes the views took.
  void Note(const Mirror::Journal& changed);

 private:
  StepKit& kit_;
  // The keys of the nodes' own wants stored since the nodes' own wants were
  // last checked: those are read from the mirror again, the others are
  // taken as the views read them last.
  Names ownStored_;
};

// The backups (backups_pass.cc): a module a node holds asks for a backup.
class BackupsStep {
 public:
  explicit BackupsStep(StepKit& kit) : kit_(kit) {}

  // `views` are brought up for the haves.
  void Run(const Context& ctx, const PassViews& views);

  // Ask id to the write count of the node's have record when it was
  // answered.
  const ByName<uint64_t>& answeredAt() const { return answeredAt_; }

 private:
  // Stores the backup ask of that asking under key and raises its condition
  // once per process.
  void backupAsk(const Context& ctx, const std::string& key, std::string_view node, std::string_view module,
                 const sdk::delivery::Want& want, std::string_view words, int64_t asking);

  StepKit& kit_;
  ByName<uint64_t> answeredAt_;
};

}  // namespace vorl::assigner
