// The steps of a put: one open put taken exactly one step further from the
// facts of a pass (build, composition and grant, the operator's yes, a
// snapshot where the bus itself moves, the want, and the node running it),
// and the put's own operator ask with the act its yes is bound to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/errors/errors.h"
#include "sdk/asks/ask.h"
#include "sdk/delivery/ask_records.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/have.h"
#include "sdk/delivery/put.h"
#include "sdk/delivery/want.h"

namespace vorl::assign {

namespace delivery = sdk::delivery;
namespace asks = sdk::asks;

// How long a put waits for its composition and the grant that names its node.
inline constexpr platform::clock::Duration ComposeWithin = 10 * platform::clock::Minute;
// How long the ask of a put of the bus stands; other puts' asks stand AskLasts.
inline constexpr platform::clock::Duration BusAskLasts = 24 * platform::clock::Hour;

// The facts of one put, gathered by the pass.
struct PutWorld {
  std::string Node;
  std::string Module;
  delivery::Put Put;
  // The module is among the node's open assignments.
  bool Assigned = false;
  // The module's trunk manifest provides the vorl's bus.
  bool Bus = false;
  // The module's upgrade policy for this composition is "record".
  bool Recorded = false;
  // The builder's build state of the put's fingerprint, "unreadable: " and
  // the decoding error, or empty when the builder holds no build of it.
  std::string Build;
  // The builder's error text of that build.
  std::string BuildWords;
  // The trunk's newest new-form fingerprint; empty when unknown.
  std::string Newest;
  // The controller's composition of the module at the put's fingerprint for
  // the node.
  std::optional<delivery::ComposedDigest> Composed;
  // The controller's grant at the put's fingerprint names the node.
  bool Granted = false;
  // "yes", "no" or empty: the operator's answer to the put's current ask.
  std::string Answer;
  // The put's current ask has an expiry that is past, and no answer.
  bool AskExpired = false;
  // The words of the bus snapshot taken for this very put, once taken.
  std::string Snapshot;
  // A snapshot of the bus for this put is under way.
  bool Snapshotting = false;
  // The error words of this put's failed snapshot.
  std::string SnapshotFailed;
  // What the node runs of the module; none when it reports nothing readable.
  std::optional<delivery::Have> Have;
  platform::clock::Time Now;
};

// What a pass does with one put.
struct PutNext {
  // The put as it should stand after the pass.
  delivery::Put Put;
  // Ask the node's backup holder for a snapshot of the bus's streams now.
  bool Snapshot = false;
  // The put of the bus became wanted on the strength of an operator ask:
  // record the warrant.
  bool Warranted = false;
};

// The next step of one put. A put that ended comes back unchanged, and so
// does an open one whose facts gave the same step and words again.
PutNext StepPut(const PutWorld& w);

// What the pass reads for the checks that complete the rules' step of a
// put; each is asked only where a check needs it.
struct PutChecks {
  // The node's stored want of the module, when there is one.
  const delivery::Want* Want = nullptr;
  // The controller's composition of the module for the node at a
  // fingerprint, when there and good.
  std::function<std::optional<delivery::ComposedDigest>(std::string_view fp)> ComposedAt;
  // Whether the yes of the ask stored under the key performs the act.
  std::function<Status(const std::string& askKey, const asks::Act& act)> Performs;
  // The words of the put's failed warrant call, empty when none failed;
  // unset when there are no warrant calls.
  std::function<std::string()> WarrantFailed;
};

// The next step of the put as read: StepPut's, checked and completed. A
// composition that only changed the bus's user list is the one the want
// names already; the yes of the bus must perform the very want about to be
// written; a failed warrant call is told in the words, once.
PutNext CheckedStep(const PutWorld& w, const delivery::Put& read, const PutChecks& checks);

// Whether the operator must say yes before the want of composition d is
// written: never when the node runs this very composition; for the bus
// unless only its user list changes at the fingerprint the node runs; for a
// recorded module when the move recreates, moves data or cannot be judged.
bool needsPerson(const PutWorld& w, const delivery::ComposedDigest& d);

// A wanted put once the node reports on its fingerprint and composition:
// holding or done when it runs healthy, its own step with the failure's
// words when its health check failed, else unchanged.
delivery::Put applied(const PutWorld& w, const delivery::Put& put);

// The put's operator ask, kept under key. For the bus the yes approves,
// bound to PutAct of the put's fingerprint and the composition, and stands
// one day; for any other module it acknowledges and stands AskLasts. Fails
// only when the act cannot be digested.
Result<delivery::AssignerAsk> PutAsk(std::string_view key, std::string_view node, std::string_view module,
                                     const delivery::Put& put, const delivery::ComposedDigest& composition, bool bus,
                                     const platform::clock::Time& now);

// The asking number of a put's ask: its At in Unix milliseconds, 0 when that
// is not positive, so every ask of one put shares it and a new put gets
// another.
int64_t PutAsking(const delivery::Put& put);

// What the yes of a put of the bus performs: the want of fp at composed for
// the module on node.
asks::Act PutAct(std::string_view node, std::string_view module, std::string_view fp, std::string_view composed);

}  // namespace vorl::assign
