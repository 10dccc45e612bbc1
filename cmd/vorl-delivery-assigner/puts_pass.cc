/*
 * Takes each unfinished put one step further per pass. ReadPuts groups the decoded puts by module
 * and node, and Run then gathers facts for each from the mirror and from the acts running beside
 * the pass, lets the rules work out the next state, and carries out what they ask for. The order
 * within a put matters: the ask and the snapshot come first, then the put itself by
 * compare-and-set, and only after that the node's want and its warrant. The mirror serves the
 * reads, except that a put is read again from the bus before it is overwritten.
 */
#include <algorithm>

#include "cmd/vorl-delivery-assigner/buckets.h"
#include "cmd/vorl-delivery-assigner/put_acts.h"
#include "cmd/vorl-delivery-assigner/steps.h"
#include "cmd/vorl-delivery-assigner/views.h"
#include "internal/assign/wants.h"
#include "sdk/catalogue/document/policies.h"
#include "sdk/delivery/ask_keys.h"
#include "sdk/delivery/builder.h"
#include "sdk/delivery/have.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/module.h"

namespace vorl::assigner {

namespace delivery = sdk::delivery;
namespace catalogue = sdk::catalogue;

namespace {

// Whether the rules gave back what was read, in every part a write would
// change.
bool sameAsRead(const delivery::Put& read, const delivery::Put& next) {
  // A difference in some other field does not cause a write on its own.
  return read.Step == next.Step && read.Words == next.Words && read.Composed == next.Composed && read.Ask == next.Ask &&
         read.Snapshot == next.Snapshot;
}

// The indexer's record of the module's trunk, read by key: the pass needs
// only the modules that have puts.
std::optional<delivery::Module> trunkOf(const Mirror& w, std::string_view module) {
  // A key that cannot be formed, a missing record and an undecodable one all give nullopt, so
  // callers treat them alike as no trunk.
  Result<std::string> key = delivery::ModulesKey(module);
  if (!key) return std::nullopt;
  Bytes bytes = w.Value(kModulesBucket, *key);
  if (!bytes) return std::nullopt;
  Result<delivery::Module> m = delivery::DecodeModule(*bytes);
  if (!m) return std::nullopt;
  return std::move(*m);
}

const catalogue::Manifest& noManifest() {
  // The static outlives the call, so Run can bind a reference to it when there is no parsed
  // manifest, without copying either one.
  static const catalogue::Manifest empty{};
  return empty;
}

}  // namespace

PutsByModule ReadPuts(StepKit& kit) {
  PutsByModule out;
  for (const auto& [key, bytes] : kit.mirror.Read(kPutsBucket)) {
    Result<delivery::NodeModule> nm = delivery::ParsePutKey(key);
    // A key that does not parse as a put's is passed over without a log line, before its bytes are
    // decoded.
    if (!nm) continue;
    Result<delivery::Put> p = delivery::DecodePut(*bytes);
    if (!p) {
      kit.log("the put " + key + " cannot be read, and is left: " + p.error().Text());
      continue;
    }
    out[std::move(nm->module)].insert_or_assign(std::move(nm->node), std::move(*p));
  }
  return out;
}

// An unreadable want looks the same as an absent one, so Run writes the want afresh when the put
// becomes wanted.
std::optional<delivery::Want> WantOf(const Mirror& mirror, std::string_view node, std::string_view module) {
  Result<std::string> key = delivery::WantKey(node, module);
  if (!key) return std::nullopt;
  Bytes bytes = mirror.Value(kWantsBucket, *key);
  if (!bytes) return std::nullopt;
  Result<delivery::Want> want = delivery::DecodeWant(*bytes);
  if (!want) return std::nullopt;
  return std::move(*want);
}

void PutsStep::Run(const Context& ctx, const PutsByModule& byModule, const PassViews& views, const Getter& manifests) {
  if (acts_ == nullptr) return;
  // The trunk's manifest is fetched once per module here and shared by the puts of that module on
  // all its nodes.
  for (const auto& [module, byNode] : byModule) {
    std::shared_ptr<const catalogue::Manifest> parsed;
    if (std::optional<delivery::Module> t = trunkOf(kit_.mirror, module); t && !t->Manifest.empty()) {
      Parsed p = kit_.mirror.Manifest(ctx, manifests, t->Manifest);
      if (p.err.empty()) parsed = p.manifest;
    }
    const catalogue::Manifest& manifest = parsed ? *parsed : noManifest();

    for (const auto& [node, read] : byNode) {
      if (delivery::PutEnded(read.Step)) continue;
      Result<std::string> key = delivery::PutKey(node, module);
      if (!key) continue;
      // The id covers the put as well as its key, so a later put under the same key does not pick
      // up the snapshot or the failed warrant of an earlier one.
      const std::string id = identity(*key, read);
      assign::PutWorld facts = putWorld(node, module, read, manifest, views.ModulesOn(node));
      PutActs::Snap snap = acts_->state(id);
      // putWorld leaves these three facts unset because they come from the running acts, not from
      // a record in the mirror.
      facts.Snapshot = std::move(snap.snapped);
      facts.Snapshotting = snap.snapping;
      facts.SnapshotFailed = std::move(snap.failed);

      // nodeWant owns the record that want points into, so it has to live until the comparison
      // with the new want below.
      const std::optional<delivery::Want> nodeWant = WantOf(kit_.mirror, node, module);
      const delivery::Want* want = nodeWant ? &*nodeWant : nullptr;
      assign::PutNext next = putNext(id, read, facts, want);
      // This runs before the write and does not depend on it: a put that cannot be written still
      // gets its ask, and the next pass finds that ask standing.
      actOn(ctx, node, module, id, facts, next);

      // An unchanged put counts as written without touching the bus.
      const bool written = sameAsRead(read, next.Put) || writePut(ctx, *key, read, next.Put);
      // The want is written only on the move into wanted. Asked to wanted goes on from here;
      // wanted to wanted stops, as does a put whose write failed, so no want runs ahead of its
      // put.
      if (!written || next.Put.Step != delivery::PutWanted || read.Step == delivery::PutWanted) continue;
      if (Result<std::string> wantKey = delivery::WantKey(node, module); wantKey) {
        delivery::Want putWant = assign::PutWant(next.Put);
        if (want == nullptr || !assign::sameWant(*want, putWant))
          kit_.put(ctx, kWantsBucket, *wantKey, [&putWant] { return delivery::EncodeWant(putWant); });
      }
      if (next.Warranted) acts_->warrant(id, delivery::AskingID(next.Put.Ask, assign::PutAsking(next.Put)));
    }
  }
}

assign::PutNext PutsStep::putNext(const std::string& id, const delivery::Put& read, const assign::PutWorld& facts,
                                  const delivery::Want* want) const {
  assign::PutChecks checks;
  checks.Want = want;
  // The rules may need the composition at a fingerprint other than the put's, such as the one a
  // want names, so they get a lookup instead of a value. The lambdas refer to facts and id and
  // must not outlive them.
  checks.ComposedAt = [this, &facts](std::string_view fp) -> std::optional<delivery::ComposedDigest> {
    auto [composed, ok] = Composed(kit_.mirror, facts.Node, facts.Module, fp);
    if (!ok) return std::nullopt;
    return composed;
  };
  checks.Performs = [this](const std::string& key, const sdk::asks::Act& act) { return performs(key, act); };
  // Without acts this check stays unset.
  if (acts_ != nullptr) checks.WarrantFailed = [this, &id] { return acts_->warrantFailed(id); };
  return assign::CheckedStep(facts, read, checks);
}

// Each record is looked up separately, and one that is missing leaves its fact at the default.
// Build, composition and grant are read at the put's own fingerprint, not at the trunk's newest.
assign::PutWorld PutsStep::putWorld(std::string_view node, std::string_view module, const delivery::Put& record,
                                    const catalogue::Manifest& manifest,
                                    const std::vector<std::string>& assigned) const {
  assign::PutWorld f;
  f.Node = std::string(node);
  f.Module = std::string(module);
  f.Put = record;
  f.Now = kit_.clock();
  f.Bus = catalogue::ProvidesBus(manifest);

  if (std::optional<delivery::Module> t = trunkOf(kit_.mirror, module); t) f.Newest = t->FP2;
  f.Assigned = std::find(assigned.begin(), assigned.end(), module) != assigned.end();

  if (Result<std::string> bk = delivery::BuilderBuildKey(module, record.FP); bk) {
    if (Bytes b = kit_.mirror.Value(kBuilderBuildsBucket, *bk); b) {
      if (Result<delivery::BuilderBuild> build = delivery::DecodeBuilderBuild(*b); build) {
        f.Build = build->State;
        f.BuildWords = build->Error;
      } else {
        // An unreadable build gets a state of its own, so the rules can tell it from no build,
        // which leaves the state empty.
        f.Build = "unreadable: " + build.error().Text();
      }
    }
  }

  std::tie(f.Composed, f.Granted) = composedFor(node, module, record.FP);
  if (f.Composed) {
    // The composition's own policy wins; the manifest's derived one only fills in when that is
    // empty.
    std::string policy = f.Composed->Policy;
    if (policy.empty()) policy = catalogue::DerivedUpgrade(manifest).Policy;
    f.Recorded = policy == "record";

    Result<std::string> askKey = delivery::RecordAskKey(node, module, f.Composed->Digest);
    // The key is made from the composition's digest, so an ask the put holds about another
    // composition gives neither an answer nor an expiry.
    if (askKey && *askKey == record.Ask) {
      if (Bytes stored = kit_.mirror.Value(kAsksBucket, *askKey); stored) {
        Result<delivery::AssignerAsk> ask = delivery::DecodeAssignerAsk(*askKey, *stored);
        // Two puts can share an ask key; comparing the asking keeps an earlier put's ask from
        // counting for this one.
        if (ask && ask->Asking == assign::PutAsking(record)) {
          if (AnsweredWith(kit_.mirror, *askKey, "yes")) {
            f.Answer = "yes";
          } else if (AnsweredWith(kit_.mirror, *askKey, "no")) {
            f.Answer = "no";
          } else {
            // Expiry is looked at only when neither yes nor no was given, so an answered ask does
            // not expire. A zero time means the ask has no end.
            f.AskExpired = !ask->Ask.Expires.IsZero() && f.Now.After(ask->Ask.Expires);
          }
        }
      }
    }
  }

  if (Result<std::string> hk = delivery::HaveKey(node, module); hk) {
    if (Bytes h = kit_.mirror.Value(kHaveBucket, *hk); h) {
      if (Result<delivery::Have> have = delivery::DecodeHave(*h); have) f.Have = std::move(*have);
    }
  }
  return f;
}

// The two halves are independent: a grant can be found where no composition is, and a grant that
// does not name this node and module counts as none.
std::pair<std::optional<delivery::ComposedDigest>, bool> PutsStep::composedFor(std::string_view node,
                                                                               std::string_view module,
                                                                               std::string_view fingerprint) const {
  std::pair<std::optional<delivery::ComposedDigest>, bool> out{std::nullopt, false};
  if (auto [c, ok] = Composed(kit_.mirror, node, module, fingerprint); ok) out.first = std::move(c);
  if (Result<std::string> gk = delivery::ControllerGrantKey(module, fingerprint); gk) {
    if (Bytes g = kit_.mirror.Value(kGrantsBucket, *gk); g) {
      Result<delivery::ControllerGrant> grant = delivery::DecodeControllerGrant(*g);
      out.second = grant && grant->NamesNode(node, module);
    }
  }
  return out;
}

void PutsStep::actOn(const Context& ctx, std::string_view node, std::string_view module, const std::string& id,
                     const assign::PutWorld& facts, const assign::PutNext& next) {
  const delivery::Put& p = next.Put;
  // The composition is required because the ask is built from it.
  if (p.Step == delivery::PutPerson && !p.Ask.empty() && facts.Composed) {
    bool stands = false;
    if (Bytes stored = kit_.mirror.Value(kAsksBucket, p.Ask); stored) {
      Result<delivery::AssignerAsk> ask = delivery::DecodeAssignerAsk(p.Ask, *stored);
      // A stored ask stands only if it decodes and carries this put's asking; otherwise it is
      // overwritten under the same key.
      stands = ask && ask->Asking == assign::PutAsking(p);
    }
    if (!stands) {
      Result<delivery::AssignerAsk> ask = assign::PutAsk(p.Ask, node, module, p, *facts.Composed, facts.Bus, facts.Now);
      if (!ask) {
        kit_.log("the ask about putting " + std::string(module) + " on " + std::string(node) +
                 " is not written: " + ask.error().Text());
      } else {
        const std::string& key = p.Ask;
        kit_.put(ctx, kAsksBucket, key, [&key, &ask] { return delivery::EncodeAssignerAsk(key, *ask); });
      }
    }
  }
  // The snapshot's result is not returned here; Run picks it up through state under the same id.
  if (next.Snapshot && acts_ != nullptr) acts_->snap(id, std::string(node), std::string(module));
}

// Succeeds only if the stored ask's yes is bound to this very act. The reason for a failure is
// returned to the rules, which put it in the put's words.
Status PutsStep::performs(const std::string& key, const sdk::asks::Act& act) const {
  Bytes stored = kit_.mirror.Value(kAsksBucket, key);
  Result<delivery::AssignerAsk> ask =
      stored ? delivery::DecodeAssignerAsk(key, *stored) : Result<delivery::AssignerAsk>(Fail("no ask is stored"));
  if (!ask) return Fail(Wrap("the ask " + key + " cannot be read", ask.error()));
  for (const sdk::asks::Option& o : ask->Ask.Options) {
    if (o.ID == "yes") return o.Performs(act);
  }
  return Fail("the ask " + key + " offers no yes");
}

bool PutsStep::writePut(const Context& ctx, const std::string& key, const delivery::Put& read,
                        const delivery::Put& next) {
  auto kv = kit_.buckets->find(kPutsBucket);
  if (kv == kit_.buckets->end()) return false;
  Result<platform::bus::Entry> again = kv->second.Get(ctx, key);
  if (!again) {
    // Once the context is done a failed read is expected, so it is not logged.
    if (!ctx.IsDone()) {
      kit_.log("the put " + key +
               " cannot be read again, and is taken further at the next pass: " + again.error().Text());
    }
    return false;
  }
  // Another put in its place, or another writer moved it: the next pass
  // starts from the record as it stands then.
  Result<delivery::Put> there = delivery::DecodePut(again->value);
  if (!there || !there->At.Equal(read.At) || there->Step != read.Step) return false;
  Result<std::string> bytes = delivery::EncodePut(next);
  if (!bytes) {
    kit_.log("the put " + key + " is not written: " + bytes.error().Text());
    return false;
  }
  // The revision from the read above makes this fail if anyone wrote in between, which closes the
  // gap left by comparing the decoded records.
  if (Result<uint64_t> rev = kv->second.Update(ctx, key, *bytes, again->revision); !rev) {
    if (!ctx.IsDone()) {
      kit_.log("the put " + key +
               " could not be written, and is taken further at the next pass: " + rev.error().Text());
    }
    return false;
  }
  // The mirror follows only after the bus took the write, so it does not show a state that was
  // refused. The bytes are moved away here, so this must stay after the update.
  kit_.mirror.Put(kPutsBucket, key, std::move(*bytes));
  kit_.log("put " + key + ": " + next.Step + ": " + next.Words);
  if (acts_ != nullptr) acts_->say(key, next);
  return true;
}

}  // namespace vorl::assigner
