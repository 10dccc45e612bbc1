#include <algorithm>

#include "cmd/vorl-delivery-assigner/passer.h"
#include "cmd/vorl-delivery-assigner/put_acts.h"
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

// The want's composition as a user-list change names it: without
// "sha256:", its first 12 characters.
std::string shortDigest(std::string_view digest) {
  if (digest.starts_with("sha256:")) digest.remove_prefix(7);
  return std::string(digest.substr(0, 12));
}

bool movesOn(const std::string& step) { return step == "wanted" || step == "holding"; }

// Whether the rules gave back what was read, in every part a write would
// change.
bool sameAsRead(const delivery::Put& read, const delivery::Put& next) {
  return read.Step == next.Step && read.Words == next.Words && read.Composed == next.Composed &&
         read.Ask == next.Ask && read.Snapshot == next.Snapshot;
}

// The indexer's record of the module's trunk, read by key: the pass needs
// only the modules that have puts.
std::optional<delivery::Module> trunkOf(const World& w, std::string_view module) {
  Result<std::string> key = delivery::ModulesKey(module);
  if (!key) return std::nullopt;
  Bytes bytes = w.Value(kModulesBucket, *key);
  if (!bytes) return std::nullopt;
  Result<delivery::Module> m = delivery::DecodeModule(*bytes);
  if (!m) return std::nullopt;
  return std::move(*m);
}

const catalogue::Manifest& noManifest() {
  static const catalogue::Manifest empty{};
  return empty;
}

}  // namespace

ByName<ByName<delivery::Put>> Passer::putsByModule() const {
  ByName<ByName<delivery::Put>> out;
  for (const auto& [key, bytes] : w->Read(kPutsBucket)) {
    Result<delivery::NodeModule> nm = delivery::ParsePutKey(key);
    if (!nm) continue;
    Result<delivery::Put> p = delivery::DecodePut(*bytes);
    if (!p) {
      logf("the put " + key + " cannot be read, and is left: " + p.error().Text());
      continue;
    }
    out[std::move(nm->module)].insert_or_assign(std::move(nm->node), std::move(*p));
  }
  return out;
}

void Passer::puts(const Context& ctx) {
  if (acts == nullptr || (putsOff && putsOff())) return;
  ByName<ByName<delivery::Put>> byModule = putsByModule();
  if (byModule.empty()) return;

  const PassViews& views = refresh({kAssignmentsBucket});
  Getter manifests;
  if (auto kv = kvs->find(kManifestsBucket); kv != kvs->end()) {
    manifests = KVGetter(kv->second);
  } else {
    manifests = [](const Context&, const std::string&) -> Result<std::string> { return Fail(ErrNotThere); };
  }

  for (const auto& [module, byNode] : byModule) {
    std::shared_ptr<const catalogue::Manifest> parsed;
    if (std::optional<delivery::Module> t = trunkOf(*w, module); t && !t->Manifest.empty()) {
      Parsed p = w->Manifest(ctx, manifests, t->Manifest);
      if (p.err.empty()) parsed = p.manifest;
    }
    const catalogue::Manifest& manifest = parsed ? *parsed : noManifest();

    for (const auto& [node, read] : byNode) {
      if (delivery::PutEnded(read.Step)) continue;
      Result<std::string> key = delivery::PutKey(node, module);
      if (!key) continue;
      const std::string id = identity(*key, read);
      assign::PutWorld facts = putWorld(node, module, read, manifest, views.ModulesOn(node));
      PutActs::Snap snap = acts->state(id);
      facts.Snapshot = std::move(snap.snapped);
      facts.Snapshotting = snap.snapping;
      facts.SnapshotFailed = std::move(snap.failed);

      const std::optional<delivery::Want> nodeWant = wantOf(node, module);
      const delivery::Want* want = nodeWant ? &*nodeWant : nullptr;
      assign::PutNext next = putNext(id, read, facts, want);
      actOn(ctx, node, module, id, facts, next);

      const bool written = sameAsRead(read, next.Put) || writePut(ctx, *key, read, next.Put);
      if (!written || next.Put.Step != "wanted" || read.Step == "wanted") continue;
      if (Result<std::string> wantKey = delivery::WantKey(node, module); wantKey) {
        delivery::Want putWant = assign::PutWant(next.Put);
        bool same = false;
        if (want != nullptr) {
          delivery::Want stored = *want;
          stored.V = putWant.V;
          same = stored == putWant;
        }
        if (!same) put(ctx, kWantsBucket, *wantKey, [&putWant] { return delivery::EncodeWant(putWant); });
      }
      if (next.Warranted) acts->warrant(id, delivery::AskingID(next.Put.Ask, assign::PutAsking(next.Put)));
    }
  }
}

assign::PutNext Passer::putNext(const std::string& id, const delivery::Put& read, const assign::PutWorld& facts,
                                const delivery::Want* want) const {
  assign::PutNext next = assign::StepPut(facts);
  delivery::Put& p = next.Put;
  const platform::clock::Time& at = facts.Now;

  // A composition that only changed the bus's user list is the one the want
  // names already.
  if (want != nullptr && want->Put && want->FP == p.FP && !want->Composed.empty() && want->Composed != p.Composed &&
      movesOn(p.Step)) {
    auto [composed, granted] = composedFor(facts.Node, facts.Module, want->FP);
    (void)granted;
    if (composed && composed->UserListOnly && composed->Digest == want->Composed) {
      p = p.Said(at, p.Step, "the bus's user list changed: the want names composition " + shortDigest(want->Composed));
      p.Composed = want->Composed;
    }
  }

  // The yes must perform the very want about to be written.
  if (p.Step == "wanted" && read.Step != "wanted" && facts.Bus && !p.Ask.empty()) {
    if (Status st = performs(p.Ask, assign::PutAct(facts.Node, facts.Module, p.FP, p.Composed)); !st) {
      p = p.Said(at, "refused", "the bus's want is not written: " + st.error().Text());
      next.Snapshot = false;
      next.Warranted = false;
    }
  }

  // A failed warrant call is told in the words, once.
  if (acts != nullptr && movesOn(p.Step)) {
    if (std::string failed = acts->warrantFailed(id); !failed.empty() && p.Words.find(failed) == std::string::npos) {
      p = p.Said(at, p.Step, p.Words + "; " + failed);
    }
  }
  return next;
}

assign::PutWorld Passer::putWorld(std::string_view node, std::string_view module, const delivery::Put& record,
                                  const catalogue::Manifest& manifest,
                                  const std::vector<std::string>& assigned) const {
  assign::PutWorld f;
  f.Node = std::string(node);
  f.Module = std::string(module);
  f.Put = record;
  f.Now = clock();
  f.Bus = catalogue::ProvidesBus(manifest);

  if (std::optional<delivery::Module> t = trunkOf(*w, module); t) f.Newest = t->FP2;
  f.Assigned = std::find(assigned.begin(), assigned.end(), module) != assigned.end();

  if (Result<std::string> bk = delivery::BuilderBuildKey(module, record.FP); bk) {
    if (Bytes b = w->Value(kBuilderBuildsBucket, *bk); b) {
      if (Result<delivery::BuilderBuild> build = delivery::DecodeBuilderBuild(*b); build) {
        f.Build = build->State;
        f.BuildWords = build->Error;
      } else {
        f.Build = "unreadable: " + build.error().Text();
      }
    }
  }

  std::tie(f.Composed, f.Granted) = composedFor(node, module, record.FP);
  if (f.Composed) {
    std::string policy = f.Composed->Policy;
    if (policy.empty()) policy = catalogue::DerivedUpgrade(manifest).Policy;
    f.Recorded = policy == "record";

    Result<std::string> askKey = delivery::RecordAskKey(node, module, f.Composed->Digest);
    if (askKey && *askKey == record.Ask) {
      if (Bytes stored = w->Value(kAsksBucket, *askKey); stored) {
        Result<delivery::AssignerAsk> ask = delivery::DecodeAssignerAsk(*askKey, *stored);
        if (ask && ask->Asking == assign::PutAsking(record)) {
          if (answeredWith(*askKey, "yes")) {
            f.Answer = "yes";
          } else if (answeredWith(*askKey, "no")) {
            f.Answer = "no";
          } else {
            f.AskExpired = !ask->Ask.Expires.IsZero() && f.Now.After(ask->Ask.Expires);
          }
        }
      }
    }
  }

  if (Result<std::string> hk = delivery::HaveKey(node, module); hk) {
    if (Bytes h = w->Value(kHaveBucket, *hk); h) {
      if (Result<delivery::Have> have = delivery::DecodeHave(*h); have) f.Have = std::move(*have);
    }
  }
  return f;
}

std::optional<delivery::Want> Passer::wantOf(std::string_view node, std::string_view module) const {
  Result<std::string> key = delivery::WantKey(node, module);
  if (!key) return std::nullopt;
  Bytes bytes = w->Value(kWantsBucket, *key);
  if (!bytes) return std::nullopt;
  Result<delivery::Want> want = delivery::DecodeWant(*bytes);
  if (!want) return std::nullopt;
  return std::move(*want);
}

std::pair<std::optional<delivery::ComposedDigest>, bool> Passer::composedFor(std::string_view node,
                                                                             std::string_view module,
                                                                             std::string_view fingerprint) const {
  std::pair<std::optional<delivery::ComposedDigest>, bool> out{std::nullopt, false};
  if (auto [c, ok] = Composed(*w, node, module, fingerprint); ok) out.first = std::move(c);
  if (Result<std::string> gk = delivery::ControllerGrantKey(module, fingerprint); gk) {
    if (Bytes g = w->Value(kGrantsBucket, *gk); g) {
      Result<delivery::ControllerGrant> grant = delivery::DecodeControllerGrant(*g);
      out.second = grant && grant->NamesNode(node, module);
    }
  }
  return out;
}

void Passer::actOn(const Context& ctx, std::string_view node, std::string_view module, const std::string& id,
                   const assign::PutWorld& facts, const assign::PutNext& next) {
  const delivery::Put& p = next.Put;
  if (p.Step == "person" && !p.Ask.empty() && facts.Composed) {
    bool stands = false;
    if (Bytes stored = w->Value(kAsksBucket, p.Ask); stored) {
      Result<delivery::AssignerAsk> ask = delivery::DecodeAssignerAsk(p.Ask, *stored);
      stands = ask && ask->Asking == assign::PutAsking(p);
    }
    if (!stands) {
      Result<delivery::AssignerAsk> ask = assign::PutAsk(p.Ask, node, module, p, *facts.Composed, facts.Bus, facts.Now);
      if (!ask) {
        logf("the ask about putting " + std::string(module) + " on " + std::string(node) +
             " is not written: " + ask.error().Text());
      } else {
        const std::string& key = p.Ask;
        put(ctx, kAsksBucket, key, [&key, &ask] { return delivery::EncodeAssignerAsk(key, *ask); });
      }
    }
  }
  if (next.Snapshot && acts != nullptr) acts->snap(id, std::string(node), std::string(module));
}

Status Passer::performs(const std::string& key, const sdk::asks::Act& act) const {
  Bytes stored = w->Value(kAsksBucket, key);
  Result<delivery::AssignerAsk> ask =
      stored ? delivery::DecodeAssignerAsk(key, *stored) : Result<delivery::AssignerAsk>(Fail("no ask is stored"));
  if (!ask) return Fail(Wrap("the ask " + key + " cannot be read", ask.error()));
  for (const sdk::asks::Option& o : ask->Ask.Options) {
    if (o.ID == "yes") return o.Performs(act);
  }
  return Fail("the ask " + key + " offers no yes");
}

bool Passer::writePut(const Context& ctx, const std::string& key, const delivery::Put& read,
                      const delivery::Put& next) {
  auto kv = kvs->find(kPutsBucket);
  if (kv == kvs->end()) return false;
  Result<platform::bus::Entry> again = kv->second.Get(ctx, key);
  if (!again) {
    if (!ctx.IsDone()) {
      logf("the put " + key + " cannot be read again, and is taken further at the next pass: " + again.error().Text());
    }
    return false;
  }
  // Another put in its place, or another writer moved it: the next pass
  // starts from the record as it stands then.
  Result<delivery::Put> there = delivery::DecodePut(again->value);
  if (!there || !there->At.Equal(read.At) || there->Step != read.Step) return false;
  Result<std::string> bytes = delivery::EncodePut(next);
  if (!bytes) {
    logf("the put " + key + " is not written: " + bytes.error().Text());
    return false;
  }
  if (Result<uint64_t> rev = kv->second.Update(ctx, key, *bytes, again->revision); !rev) {
    if (!ctx.IsDone()) {
      logf("the put " + key + " could not be written, and is taken further at the next pass: " +
           rev.error().Text());
    }
    return false;
  }
  w->Put(kPutsBucket, key, std::move(*bytes));
  logf("put " + key + ": " + next.Step + ": " + next.Words);
  if (acts != nullptr) acts->say(key, next);
  return true;
}

}  // namespace vorl::assigner
