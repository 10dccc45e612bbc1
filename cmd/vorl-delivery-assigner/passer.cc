#include "cmd/vorl-delivery-assigner/passer.h"

#include <utility>

#include "cmd/vorl-delivery-assigner/buckets.h"

namespace vorl::assigner {

namespace {
// A getter for a bucket that is not bound: every key is not there.
Result<std::string> notThere(const Context&, const std::string&) { return Fail(ErrNotThere); }
}  // namespace

Passer::Passer(const ByName<platform::bus::KeyValue>* buckets, Mirror* mirror, LogFn log, PassConfig config,
               WriteSink sink)
    : config_(std::move(config)),
      kit_(buckets, mirror, std::move(log), std::move(sink), config_.say, config_.now),
      wants_(kit_, config_.onDecisionRead),
      puts_(kit_, config_.acts),
      nodeWants_(kit_),
      backups_(kit_) {}

void Passer::Pass(const Context& ctx) {
  const Getter manifestsOf = manifests();
  // The composition verdicts of the merge candidates come first once they
  // are built; until then a pass starts with the wants.
  runWants(ctx, manifestsOf);
  kit_.flush(ctx);
  if (config_.acts != nullptr && !(config_.putsOff && config_.putsOff())) {
    runPuts(ctx, manifestsOf);
    kit_.flush(ctx);
  }
  runNodeWants(ctx);
  kit_.flush(ctx);
  runBackups(ctx);
  kit_.flush(ctx);
}

void Passer::runWants(const Context& ctx, const Getter& manifestsOf) { wants_.Run(ctx, refresh(), manifestsOf); }

void Passer::runPuts(const Context& ctx, const Getter& manifestsOf) {
  if (config_.acts == nullptr || (config_.putsOff && config_.putsOff())) return;
  // The views of the assignments are brought up only when there are puts.
  if (PutsByModule byModule = ReadPuts(kit_); !byModule.empty()) {
    puts_.Run(ctx, byModule, refresh({kAssignmentsBucket}), manifestsOf);
  }
}

void Passer::runNodeWants(const Context& ctx) { nodeWants_.Run(ctx, refresh({kComposedBucket}), config_.recompute); }

void Passer::runBackups(const Context& ctx) { backups_.Run(ctx, refresh({kHaveBucket})); }

Getter Passer::manifests() const {
  if (kit_.buckets != nullptr) {
    if (auto kv = kit_.buckets->find(kManifestsBucket); kv != kit_.buckets->end()) return KVGetter(kv->second);
  }
  return notThere;
}

PassViews& Passer::refresh(std::initializer_list<std::string_view> only) {
  Mirror::Journal changed = only.size() == 0 ? kit_.mirror.Drain() : kit_.mirror.Drain(only);
  nodeWants_.Note(changed);
  if (config_.recompute || !filled_) {
    views_.Fill(kit_.mirror);
    filled_ = true;
  } else {
    views_.Apply(kit_.mirror, changed);
  }
  return views_;
}

}  // namespace vorl::assigner
