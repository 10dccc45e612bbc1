#include "cmd/vorl-delivery-assigner/passer.h"

namespace vorl::assigner {

void Passer::pass(const Context& ctx) {
  // The composition verdicts of the merge candidates come first once they
  // are built; until then a pass starts with the wants.
  wants(ctx);
  flush(ctx);
  if (acts != nullptr && !(putsOff && putsOff())) {
    puts(ctx);
    flush(ctx);
  }
  nodeWants(ctx);
  flush(ctx);
  backups(ctx);
  flush(ctx);
}

PassViews& Passer::refresh(std::initializer_list<std::string_view> only) {
  World::Journal changed = only.size() == 0 ? w->Drain() : w->Drain(only);
  noteOwnStored(changed);
  if (recompute || !filled_) {
    views_.Fill(*w);
    filled_ = true;
  } else {
    views_.Apply(*w, changed);
  }
  return views_;
}

void Passer::noteOwnStored(const World::Journal& changed) {
  // A journal of everything fills the views again, which forgets every own
  // want they read: each is read from the mirror at its next check.
  auto wants = changed.keys.find(kWantsBucket);
  if (wants == changed.keys.end()) return;
  for (std::string_view key : wants->second) {
    if (key.ends_with(kOwnWantTail)) ownStored_.emplace(key);
  }
}

platform::clock::Time Passer::clock() const { return now ? now() : platform::clock::Time::Now(); }

void Passer::put(const Context& ctx, std::string_view bucket, const std::string& key,
                 const std::function<Result<std::string>()>& encode) {
  writes.Put(ctx, std::string(bucket), key, encode);
}

void Passer::remove(const Context& ctx, std::string_view bucket, const std::string& key) {
  writes.Remove(ctx, std::string(bucket), key);
}

void Passer::flush(const Context& ctx) { writes.Flush(ctx); }

}  // namespace vorl::assigner
