/*
 * Asks the operator about modules that a node holds after a failed backup, and carries the answer
 * back into the module's want. A pass walks the held have records and joins each, in the mirror,
 * to its live want, its stored ask and the answer. It then writes a new ask through backupAsk,
 * writes the want with the answer, or waits. Between passes the step keeps the have record's
 * change count per ask ID, which tells a new failure from the report already answered.
 */
#include <optional>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/steps.h"
#include "cmd/vorl-delivery-assigner/views.h"
#include "internal/assign/asks.h"
#include "internal/assign/conditions.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/have.h"
#include "sdk/delivery/keys.h"

namespace vorl::assigner {

namespace delivery = sdk::delivery;

void BackupsStep::Run(const Context& ctx, const PassViews& views) {
  const Mirror& mirror = kit_.mirror;
  // Only a have record that reports the module held asks for a backup.
  for (const std::string& key : views.HeldHaves()) {
    Result<delivery::HaveKeyParts> parts = delivery::ParseHaveKey(key);
    if (!parts || parts->isNode) continue;
    Bytes bytes = mirror.Value(kHaveBucket, key);
    if (!bytes) continue;
    Result<delivery::Have> have = delivery::DecodeHave(*bytes);
    if (!have || have->Phase != "held") continue;
    const std::optional<delivery::Want> live = WantOf(mirror, parts->node, parts->module);
    if (!live || live->Removed) continue;
    const delivery::Want& want = *live;
    Result<std::string> akey = delivery::BackupAskKey(parts->node, parts->module, want.FP);
    if (!akey) continue;

    // Starts as a failure, so a missing ask and an undecodable one take the same branch below.
    Result<delivery::AssignerAsk> current = Fail("no ask is stored");
    if (Bytes stored = mirror.Value(kAsksBucket, *akey); stored) current = delivery::DecodeAssignerAsk(*akey, *stored);
    // No readable ask, or one made for an older composition: ask anew for
    // the composition wanted now.
    if (!current || assign::BackupAskDigest(*current) != want.Composed) {
      // With no readable ask, -1 leads to asking 0. Otherwise the number goes on from the old one,
      // so the ID changes while the key stays.
      backupAsk(ctx, *akey, parts->node, parts->module, want, have->Detail,
                assign::NextBackupAsking(current ? current->Asking : -1));
      continue;
    }

    auto [answer, answered] = AnswerOf(mirror, *akey);
    if (!answered) continue;
    const std::string& askID = current->Ask.ID;
    // The key is the same for each asking, so the ID before the '@' ties the answer to the stored
    // one. Without an '@', find gives npos and the whole warrant is compared.
    if (std::string_view(answer.Warrant).substr(0, answer.Warrant.find('@')) != askID) continue;
    if (answer.Option != "again" && answer.Option != "skip") continue;

    const std::string words = assign::BackupAnswerWords(answer.Option, current->Asking);
    const uint64_t count = mirror.Changed(kHaveBucket, key);
    // The words name the asking, so a second "again", given to a later asking, still differs from
    // the want and is written.
    if (want.Backup != answer.Option || want.Words != words) {
      Result<std::string> wkey = delivery::WantKey(parts->node, parts->module);
      if (!wkey) continue;
      delivery::Want carried = want;
      carried.Backup = answer.Option;
      carried.Words = words;
      kit_.put(ctx, kWantsBucket, *wkey, [carried = std::move(carried)] { return delivery::EncodeWant(carried); });
      // This count is the baseline: if it is 7 here, a later 8 is a new report, while 7 is still
      // the one answered.
      answeredAt_.insert_or_assign(askID, count);
      continue;
    }
    if (answer.Option != "again") continue;
    // The answer is in the want and the engine still holds the module: a
    // report changed since means the backup was tried again and failed again.
    if (auto at = answeredAt_.find(askID); at == answeredAt_.end()) {
      // The map is empty after a restart, so counting starts at the report seen now.
      answeredAt_.emplace(askID, count);
    } else if (count > at->second) {
      backupAsk(ctx, *akey, parts->node, parts->module, want, have->Detail, assign::NextBackupAsking(current->Asking));
    }
  }
}

// The ask is put before the condition is said, so a failing publisher does not hold it back. A
// condition that could not be said stays out of the set and is tried again with the next asking.
void BackupsStep::backupAsk(const Context& ctx, const std::string& key, std::string_view node, std::string_view module,
                            const delivery::Want& want, std::string_view words, int64_t asking) {
  delivery::AssignerAsk ask = assign::BackupAsk(key, node, module, want.FP, want.Composed, words, asking, kit_.clock());
  kit_.put(ctx, kAsksBucket, key, [&key, &ask] { return delivery::EncodeAssignerAsk(key, ask); });
  sdk::asks::Condition c = assign::BackupCondition(node, module, want.FP, words, true);
  Conditions& conditions = kit_.conditions;
  if (!conditions.say || conditions.said.contains(c.Key)) return;
  if (Status st = conditions.say(c); !st) {
    if (ctx.IsDone()) return;
    kit_.log("the condition of the failed backup of " + std::string(module) + " on " + std::string(node) +
             " could not be said: " + st.error().Text());
    return;
  }
  conditions.said.insert(c.Key);
}

}  // namespace vorl::assigner
