// Holds, lifts and the asks they need. The hold, restore and record asks are
// written once: a stored one is never rewritten. The held condition is said
// once per process; the memo keys in `said` are the condition's key with
// ".raised", ".lifted" or ".cleared" behind it.
#include "cmd/vorl-delivery-assigner/passer.h"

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

constexpr std::string_view kRaised = ".raised";
constexpr std::string_view kLifted = ".lifted";
constexpr std::string_view kCleared = ".cleared";

}  // namespace

delivery::Held Passer::heldHold(std::string_view module, std::string_view fp,
                                const std::optional<delivery::Held>& fresh) const {
  if (fresh) return *fresh;
  Result<std::string> key = delivery::HeldKey(module, fp);
  if (!key) return {};
  Bytes bytes = w->Value(kWantsBucket, *key);
  if (!bytes) return {};
  Result<delivery::Held> held = delivery::DecodeHeld(*bytes);
  if (!held) return {};
  return std::move(*held);
}

void Passer::holdAsk(const Context& ctx, std::string_view module, std::string_view fp,
                     const std::optional<delivery::Held>& fresh) {
  Result<std::string> key = delivery::HoldAskKey(module, fp);
  if (!key || w->Has(kAsksBucket, *key)) return;
  const platform::clock::Time at = clock();
  const delivery::Held held = heldHold(module, fp, fresh);
  // Whole seconds of the pass's time: each new hold of a key is asked under
  // an id of its own, so an answer to an earlier hold never counts for it.
  const int64_t asking = at.UnixMilli() / 1000;
  delivery::AssignerAsk ask = assign::HoldAsk(*key, module, fp, held.Node, held.Words, asking, at);
  put(ctx, kAsksBucket, *key, [&key, &ask] { return delivery::EncodeAssignerAsk(*key, ask); });
}

void Passer::heldCondition(const Context& ctx, std::string_view module, std::string_view fp,
                           const std::optional<delivery::Held>& fresh, bool data) {
  if (!say) return;
  const delivery::Held held = heldHold(module, fp, fresh);
  sdk::asks::Condition c = assign::HeldCondition(module, fp, held.Node, held.Words, true, data);
  std::string raised = memo(c, kRaised);
  if (said.contains(raised)) return;
  if (Status st = say(c); !st) {
    if (ctx.IsDone()) return;
    logf(Sprintf("the condition of the held %s could not be said, and is said at the next pass: %v", module,
                 st.error()));
    return;
  }
  said.insert(std::move(raised));
  said.erase(memo(c, kLifted));
  said.erase(memo(c, kCleared));
}

void Passer::lift(const Context& ctx, std::string_view module, std::string_view fp) {
  Result<std::string> heldKey = delivery::HeldKey(module, fp);
  Result<std::string> askKey = delivery::HoldAskKey(module, fp);
  if (!heldKey || !askKey) return;
  const sdk::asks::Condition c = assign::LiftedCondition(module, fp);
  std::string lifted = memo(c, kLifted);
  if (!said.contains(lifted)) {
    if (say) {
      if (Status st = say(c); !st) {
        // The record and the ask stay, so the next pass lifts again.
        if (ctx.IsDone()) return;
        logf(Sprintf("the condition of the lifted hold of %s could not be cleared, and is cleared at the next pass: %v",
                     module, st.error()));
        return;
      }
    }
    logf(assign::LiftedWords(module, fp));
    said.insert(std::move(lifted));
    said.erase(memo(c, kRaised));
  }
  remove(ctx, kWantsBucket, *heldKey);
  remove(ctx, kAsksBucket, *askKey);
}

void Passer::clearHeld(const Context& ctx, std::string_view module, std::string_view fp) {
  if (!say) return;
  const sdk::asks::Condition c = assign::HeldCondition(module, fp, "", "", false, false);
  std::string cleared = memo(c, kCleared);
  if (said.contains(cleared)) return;
  if (Status st = say(c); !st) {
    if (ctx.IsDone()) return;
    logf(Sprintf("the condition of the released %s could not be cleared, and is cleared at the next pass: %v", module,
                 st.error()));
    return;
  }
  // The ".raised" memo stays: a released hold is not raised again.
  said.insert(std::move(cleared));
}

void Passer::restoreAsk(const Context& ctx, std::string_view module, std::string_view node, std::string_view fp) {
  Result<std::string> key = delivery::RestoreAskKey(node, module, fp);
  if (!key || w->Has(kAsksBucket, *key)) return;
  // The words come from the stored held record, which this very step may
  // just have written: let that write land in the mirror first.
  flush(ctx);
  const delivery::Held held = heldHold(module, fp, std::nullopt);
  delivery::AssignerAsk ask = assign::RestoreAsk(*key, node, module, fp, held.Words, clock());
  put(ctx, kAsksBucket, *key, [&key, &ask] { return delivery::EncodeAssignerAsk(*key, ask); });
}

void Passer::recordAsk(const Context& ctx, std::string_view module, std::string_view fp,
                       const assign::RecordNeed& need) {
  Result<std::string> key = delivery::RecordAskKey(need.Node, module, need.Digest);
  if (!key || w->Has(kAsksBucket, *key)) return;
  delivery::AssignerAsk ask = assign::RecordAsk(*key, need.Node, module, fp, need, clock());
  put(ctx, kAsksBucket, *key, [&key, &ask] { return delivery::EncodeAssignerAsk(*key, ask); });
}

bool Passer::answeredWith(std::string_view askKey, std::string_view option) const {
  auto [answer, ok] = AnswerOf(*w, askKey);
  if (!ok || answer.Option != option) return false;
  Bytes stored = w->Value(kAsksBucket, askKey);
  if (!stored) return false;
  Result<delivery::AssignerAsk> ask = delivery::DecodeAssignerAsk(askKey, *stored);
  if (!ask) return false;
  std::string_view warrant = answer.Warrant;
  const std::string_view id = warrant.substr(0, warrant.find('@'));
  return id == ask->Ask.ID;
}

}  // namespace vorl::assigner
