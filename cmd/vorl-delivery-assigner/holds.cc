// Holds, lifts and the asks they need. The memo keys of the held condition
// are the condition's key with ".raised", ".lifted" or ".cleared" behind it.
#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/steps.h"
#include "cmd/vorl-delivery-assigner/views.h"
#include "internal/assign/asks.h"
#include "internal/assign/conditions.h"
#include "internal/assign/rules.h"
#include "platform/fmt/fmt.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/ask_records.h"
#include "sdk/delivery/keys.h"

namespace vorl::assigner {

namespace delivery = sdk::delivery;
using platform::fmt::Sprintf;

namespace {

std::string memo(const sdk::asks::Condition& c, std::string_view event) {
  std::string k;
  k.reserve(c.Key.size() + event.size());
  k.append(c.Key).append(event);
  return k;
}

// The three events share one set of memos, and the suffix keeps them apart for the same condition
// key.
constexpr std::string_view kRaised = ".raised";
constexpr std::string_view kLifted = ".lifted";
constexpr std::string_view kCleared = ".cleared";

}  // namespace

// The fresh record goes first because its write may not have reached the mirror yet. When nothing
// is stored, the key cannot be made or the bytes do not decode, the result is an empty record, so
// callers go on with an empty node and empty words.
delivery::Held Holds::heldHold(std::string_view module, std::string_view fp,
                               const std::optional<delivery::Held>& fresh) const {
  if (fresh) return *fresh;
  Result<std::string> key = delivery::HeldKey(module, fp);
  if (!key) return {};
  Bytes bytes = kit_.mirror.Value(kWantsBucket, *key);
  if (!bytes) return {};
  Result<delivery::Held> held = delivery::DecodeHeld(*bytes);
  if (!held) return {};
  return std::move(*held);
}

// An ask already stored under the key is left as it is, even if the hold's words have changed
// since. lift removes it, which lets a later hold of the same key ask again.
void Holds::holdAsk(const Context& ctx, std::string_view module, std::string_view fp,
                    const std::optional<delivery::Held>& fresh) {
  Result<std::string> key = delivery::HoldAskKey(module, fp);
  if (!key || kit_.mirror.Has(kAsksBucket, *key)) return;
  const platform::clock::Time at = kit_.clock();
  const delivery::Held held = heldHold(module, fp, fresh);
  // Whole seconds of the pass's time: each new hold of a key is asked under
  // an id of its own, so an answer to an earlier hold never counts for it.
  const int64_t asking = at.UnixMilli() / 1000;
  delivery::AssignerAsk ask = assign::HoldAsk(*key, module, fp, held.Node, held.Words, asking, at);
  // The encoder borrows key and ask from this frame, so it is valid only until this method
  // returns.
  kit_.put(ctx, kAsksBucket, *key, [&key, &ask] { return delivery::EncodeAssignerAsk(*key, ask); });
}

// Says the held condition once. The memo is set only after saying succeeded, so a failure is
// repeated at the next call. Without a publisher nothing is remembered either.
void Holds::heldCondition(const Context& ctx, std::string_view module, std::string_view fp,
                          const std::optional<delivery::Held>& fresh, bool data) {
  const SayFn& say = kit_.conditions.say;
  if (!say) return;
  const delivery::Held held = heldHold(module, fp, fresh);
  sdk::asks::Condition c = assign::HeldCondition(module, fp, held.Node, held.Words, true, data);
  std::string raised = memo(c, kRaised);
  if (kit_.conditions.said.contains(raised)) return;
  if (Status st = say(c); !st) {
    if (ctx.IsDone()) return;
    kit_.log(Sprintf("the condition of the held %s could not be said, and is said at the next pass: %v", module,
                     st.error()));
    return;
  }
  kit_.conditions.said.insert(std::move(raised));
  // Forgetting the two opposite memos lets the next lift or clear of this key be said again.
  kit_.conditions.said.erase(memo(c, kLifted));
  kit_.conditions.said.erase(memo(c, kCleared));
}

// The order matters: the condition is cleared first, then the memo is set, and only then are the
// record and the ask removed. If saying fails, both stay in the buckets and the whole lift can be
// repeated.
void Holds::lift(const Context& ctx, std::string_view module, std::string_view fp) {
  Result<std::string> heldKey = delivery::HeldKey(module, fp);
  Result<std::string> askKey = delivery::HoldAskKey(module, fp);
  // Both keys are needed before anything happens, so that a lift never removes one record and
  // leaves the other.
  if (!heldKey || !askKey) return;
  const sdk::asks::Condition c = assign::LiftedCondition(module, fp);
  std::string lifted = memo(c, kLifted);
  // When an earlier lift said the condition but a removal failed, this memo skips the saying and
  // the log line and goes straight to the removals.
  if (!kit_.conditions.said.contains(lifted)) {
    // Without a publisher the lift still goes on to log, remember and remove.
    if (const SayFn& say = kit_.conditions.say) {
      if (Status st = say(c); !st) {
        // The record and the ask stay, so the next pass lifts again.
        if (ctx.IsDone()) return;
        kit_.log(
            Sprintf("the condition of the lifted hold of %s could not be cleared, and is cleared at the next pass: %v",
                    module, st.error()));
        return;
      }
    }
    kit_.log(assign::LiftedWords(module, fp));
    kit_.conditions.said.insert(std::move(lifted));
    // Dropping this memo lets a new hold of the same key raise the condition again.
    kit_.conditions.said.erase(memo(c, kRaised));
  }
  kit_.remove(ctx, kWantsBucket, *heldKey);
  kit_.remove(ctx, kAsksBucket, *askKey);
}

// Clears the condition for a release and touches no bucket, unlike lift. Node and words are empty
// because the condition is only being taken back.
void Holds::clearHeld(const Context& ctx, std::string_view module, std::string_view fp) {
  const SayFn& say = kit_.conditions.say;
  if (!say) return;
  const sdk::asks::Condition c = assign::HeldCondition(module, fp, "", "", false, false);
  std::string cleared = memo(c, kCleared);
  if (kit_.conditions.said.contains(cleared)) return;
  if (Status st = say(c); !st) {
    if (ctx.IsDone()) return;
    kit_.log(Sprintf("the condition of the released %s could not be cleared, and is cleared at the next pass: %v",
                     module, st.error()));
    return;
  }
  // The ".raised" memo stays: a released hold is not raised again.
  kit_.conditions.said.insert(std::move(cleared));
}

// One ask per node, module and fingerprint. The check for a stored ask comes before the flush, so
// repeated calls end without flushing.
void Holds::restoreAsk(const Context& ctx, std::string_view module, std::string_view node, std::string_view fp) {
  Result<std::string> key = delivery::RestoreAskKey(node, module, fp);
  if (!key || kit_.mirror.Has(kAsksBucket, *key)) return;
  // The words come from the stored held record, which this very step may
  // just have written: let that write land in the mirror first.
  kit_.flush(ctx);
  // Passing no fresh record forces the read from the mirror that the flush prepared.
  const delivery::Held held = heldHold(module, fp, std::nullopt);
  delivery::AssignerAsk ask = assign::RestoreAsk(*key, node, module, fp, held.Words, kit_.clock());
  kit_.put(ctx, kAsksBucket, *key, [&key, &ask] { return delivery::EncodeAssignerAsk(*key, ask); });
}

// The key holds the digest and not the fingerprint, so a new digest for the same node and module
// is asked about separately.
void Holds::recordAsk(const Context& ctx, std::string_view module, std::string_view fp,
                      const assign::RecordNeed& need) {
  Result<std::string> key = delivery::RecordAskKey(need.Node, module, need.Digest);
  if (!key || kit_.mirror.Has(kAsksBucket, *key)) return;
  delivery::AssignerAsk ask = assign::RecordAsk(*key, need.Node, module, fp, need, kit_.clock());
  kit_.put(ctx, kAsksBucket, *key, [&key, &ask] { return delivery::EncodeAssignerAsk(*key, ask); });
}

// True only if the option matches, the ask is stored and readable, and the warrant names that
// ask's ID. The last check matters because a later ask under the same key would otherwise be
// settled by an old answer.
bool AnsweredWith(const Mirror& mirror, std::string_view askKey, std::string_view option) {
  auto [answer, ok] = AnswerOf(mirror, askKey);
  if (!ok || answer.Option != option) return false;
  Bytes stored = mirror.Value(kAsksBucket, askKey);
  if (!stored) return false;
  Result<delivery::AssignerAsk> ask = delivery::DecodeAssignerAsk(askKey, *stored);
  if (!ask) return false;
  std::string_view warrant = answer.Warrant;
  // A warrant of id@op gives id. Without an '@', find returns npos and substr keeps the whole
  // warrant.
  const std::string_view id = warrant.substr(0, warrant.find('@'));
  return id == ask->Ask.ID;
}

}  // namespace vorl::assigner
