// What a pass needs and the order of its steps. The passer is made once by
// the follow loop and used by the loop task alone; each step lives in a file
// of its own (wants_pass.cc, holds.cc, puts_pass.cc, backups_pass.cc).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/vorl-delivery-assigner/loop.h"
#include "cmd/vorl-delivery-assigner/mirror.h"
#include "cmd/vorl-delivery-assigner/pass_views.h"
#include "internal/assign/module.h"
#include "internal/assign/put_steps.h"
#include "platform/bus/kv.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "sdk/asks/ask.h"
#include "sdk/asks/condition.h"
#include "sdk/catalogue/model/manifest.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/put.h"
#include "sdk/delivery/want.h"

namespace vorl::assigner {

inline constexpr std::string_view kAsksBucket = "vorl-delivery-assigner_asks";
inline constexpr std::string_view kPutsBucket = "vorl-delivery-assigner_puts";
inline constexpr std::string_view kGrantsBucket = "vorl-controller_grants";
inline constexpr std::string_view kManifestsBucket = "vorl-delivery-indexer_manifests";
inline constexpr std::string_view kControllerBuildsBucket = "vorl-controller_builds";
// How the key of a node's own want (and have) ends.
inline constexpr std::string_view kOwnWantTail = ".node";

// Publishes one operator condition; made by the start-up from the first
// connection.
using SayFn = std::function<Status(const sdk::asks::Condition&)>;

// One module on neither list on one node.
struct NeitherOne {
  std::string node;
  std::string module;
  assign::Holding holding;
  bool operator==(const NeitherOne&) const = default;
};

class PutActs;  // the asynchronous acts of puts (put_acts.h)

struct Passer {
  // Every line logged is counted, and the writes' lines apart as well: a
  // module whose wants logged anything is decided again at the next pass,
  // and a write that failed has every module decided again, so whatever is
  // retried by recomputing is retried as before.
  Passer(const ByName<platform::bus::KeyValue>* buckets, World* world, LogFn log, WriteSink sink = {})
      : kvs(buckets),
        w(world),
        logf([this, log](const std::string& line) {
          ++logged_;
          log(line);
        }),
        writes(buckets, world,
               [this, log](const std::string& line) {
                 ++logged_;
                 ++failedWrites_;
                 log(line);
               },
               std::move(sink)) {}
  Passer(const Passer&) = delete;
  Passer& operator=(const Passer&) = delete;

  const ByName<platform::bus::KeyValue>* kvs;
  World* w;
  LogFn logf;
  // The kit's version; the first compositions pass fills it.
  std::string sdk;
  // May be empty: then no condition is said and none is memoised.
  SayFn say;
  // Memo keys of the condition events said in this process.
  std::set<std::string, std::less<>> said;
  // Ask id to the write count of the node's have record when it was answered.
  ByName<uint64_t> answeredAt;
  // The passer's clock; unset in the bus mode, which reads the system time.
  std::function<platform::clock::Time()> now;
  // Absent until the wants step of the first pass has ended.
  std::optional<ByName<NeitherOne>> neither;
  // Unset when the puts bucket is not bound or its watch could not start.
  PutActs* acts = nullptr;
  // True once the watch of the puts bucket has ended.
  std::function<bool()> putsOff;
  // Set, every pass decodes the whole mirror and decides every module's
  // wants again; unset, a pass decodes what changed since the last and
  // decides again only the modules whose facts changed. Both give the same
  // writes, conditions and log lines.
  bool recompute = false;
  Writes writes;

  // ---- the pass and its writes (passer.cc) --------------------------------
  void pass(const Context& ctx);
  // Brings the views up to the mirror: what changed since, or all of it
  // when recomputing or before the first pass. The steps after the wants
  // bring up only the buckets they read of the views (`only`), leaving the
  // passes' own writes to be decoded once, at the next pass.
  PassViews& refresh(std::initializer_list<std::string_view> only = {});
  platform::clock::Time clock() const;
  void put(const Context& ctx, std::string_view bucket, const std::string& key,
           const std::function<Result<std::string>()>& encode);
  void remove(const Context& ctx, std::string_view bucket, const std::string& key);
  // Waits for the writes under way and stores the taken ones in the mirror.
  void flush(const Context& ctx);

  // ---- the wants of every module and each node's own want (wants_pass.cc) -
  void wants(const Context& ctx);
  // Decides one module's wants and writes them; its pairs on the neither
  // list go to `listed`.
  void decide(const Context& ctx, const std::string& name,
              const ByName<std::shared_ptr<const sdk::catalogue::Manifest>>& manifests, const assign::Nodes& facts,
              const ByName<ByName<sdk::delivery::Want>>& wanted, ByName<ByName<sdk::delivery::Put>>& puts,
              bool first, ByName<NeitherOne>& listed, ByName<NeitherOne>& stale);
  void nodeWants(const Context& ctx);
  // Once the run is ending, a condition that cannot be said is not logged,
  // here or in any step: the stop cuts the step short and the next run
  // says what is left.
  void sayNeither(const Context& ctx, const ByName<NeitherOne>& now, const ByName<NeitherOne>& stale);

  // ---- holds, lifts and their asks (holds.cc) -----------------------------
  void holdAsk(const Context& ctx, std::string_view module, std::string_view fp,
               const std::optional<sdk::delivery::Held>& fresh);
  void lift(const Context& ctx, std::string_view module, std::string_view fp);
  sdk::delivery::Held heldHold(std::string_view module, std::string_view fp,
                               const std::optional<sdk::delivery::Held>& fresh) const;
  void heldCondition(const Context& ctx, std::string_view module, std::string_view fp,
                     const std::optional<sdk::delivery::Held>& fresh, bool data);
  void clearHeld(const Context& ctx, std::string_view module, std::string_view fp);
  void restoreAsk(const Context& ctx, std::string_view module, std::string_view node, std::string_view fp);
  void recordAsk(const Context& ctx, std::string_view module, std::string_view fp, const assign::RecordNeed& need);
  bool answeredWith(std::string_view askKey, std::string_view option) const;

  // ---- the puts (puts_pass.cc) --------------------------------------------
  void puts(const Context& ctx);
  // Module to node to the put; a record that does not decode is logged.
  ByName<ByName<sdk::delivery::Put>> putsByModule() const;
  // The facts of one put but its snapshot's.
  assign::PutWorld putWorld(std::string_view node, std::string_view module, const sdk::delivery::Put& record,
                            const sdk::catalogue::Manifest& manifest, const std::vector<std::string>& assigned) const;
  // The rules' next step of the put identified by id, checked and completed:
  // a user-list change the want names already, the yes of the bus against
  // the act it approved, a failed warrant in the words. `want` is the
  // node's stored want of the module, when there is one.
  assign::PutNext putNext(const std::string& id, const sdk::delivery::Put& read, const assign::PutWorld& facts,
                          const sdk::delivery::Want* want) const;
  // The node's stored want of the module, when one decodes: read by key,
  // for the few nodes a put or a held module names.
  std::optional<sdk::delivery::Want> wantOf(std::string_view node, std::string_view module) const;
  // The controller's composition at fingerprint for the node, and whether
  // its grant names the node.
  std::pair<std::optional<sdk::delivery::ComposedDigest>, bool> composedFor(std::string_view node,
                                                                            std::string_view module,
                                                                            std::string_view fingerprint) const;
  // Writes the put's operator ask and starts its snapshot.
  void actOn(const Context& ctx, std::string_view node, std::string_view module, const std::string& identity,
             const assign::PutWorld& facts, const assign::PutNext& next);
  // Whether the yes of the ask stored under key performs act.
  Status performs(const std::string& key, const sdk::asks::Act& act) const;
  // Writes next by compare-and-set on the record as read again from the bus,
  // unless that record is another put or stands at another step than read.
  bool writePut(const Context& ctx, const std::string& key, const sdk::delivery::Put& read,
                const sdk::delivery::Put& next);

  // ---- what the passes keep between passes -------------------------------
  PassViews views_;
  bool filled_ = false;
  uint64_t logged_ = 0;
  uint64_t failedWrites_ = 0;
  uint64_t failedSeen_ = 0;
  // Module to its pairs on the neither list as last decided.
  ByName<ByName<NeitherOne>> lastNeither_;
  // Modules whose last decision logged a line: they are decided again.
  Names again_;
  // The keys of the nodes' own wants stored since the nodes' own wants were
  // last checked: those are read from the mirror again, the others are
  // taken as the views read them last.
  Names ownStored_;
  void noteOwnStored(const World::Journal& changed);

  // ---- the backups (backups_pass.cc) --------------------------------------
  void backups(const Context& ctx);
  // Stores the backup ask of that asking under key and raises its condition
  // once per process.
  void backupAsk(const Context& ctx, const std::string& key, std::string_view node, std::string_view module,
                 const sdk::delivery::Want& want, std::string_view words, int64_t asking);
};

}  // namespace vorl::assigner
