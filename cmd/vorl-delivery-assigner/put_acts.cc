/*
 * Carries out a put's slow and outward work beside the pass and keeps the outcomes for later
 * passes to read. A pass calls snap or warrant, which mark the identity and hand the bus calls to
 * a task; the task writes what a pass must know into the maps and wakes the loop, and a later pass
 * reads it with state or warrantFailed. The mark is set before the task starts and an ended task
 * is not started again, so a failure is final for that identity. Saying a step differs: it emits
 * on the caller's own thread. One mutex guards the maps and is let go before bus calls, emits and
 * wakes.
 */
#include "cmd/vorl-delivery-assigner/put_acts.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/json/codec.h"
#include "platform/json/time_codec.h"
#include "sdk/delivery/keys.h"
#include "sdk/wire/values.h"

namespace vorl::assigner {

namespace clock = platform::clock;
namespace delivery = sdk::delivery;
namespace json = platform::json;

// Fifteen minutes at one look every ten seconds makes roughly ninety looks, fewer when the bus
// calls themselves take time.
clock::Duration SnapshotWithin = 15 * clock::Minute;
clock::Duration snapshotLook = 10 * clock::Second;

std::string identity(std::string_view key, const delivery::Put& put) {
  std::string out(key);
  out += '@';
  // Turned to UTC first, so one instant written in two zones gives one identity: 12:30 at an
  // offset of one hour ends in T11:30:00Z.
  out += put.At.UTC().FormatRFC3339Nano();
  return out;
}

namespace {

constexpr std::string_view kNowVerb = "seat:node-backup.now";
constexpr std::string_view kBackedUpVerb = "seat:node-backup.backed-up";
constexpr std::string_view kWarrantedVerb = "seat:vorl-controller.warranted";

struct ModuleInput {
  std::string module;
  static constexpr auto JsonFields() { return json::Fields(json::Field("module", &ModuleInput::module)); }
};

struct WarrantInput {
  std::string asker;
  std::string ask;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("asker", &WarrantInput::asker), json::Field("ask", &WarrantInput::ask));
  }
};

// One item of the backup holder's report on a module.
struct BackedUpItem {
  std::string item;
  // Empty when the report has null here, which restorePoint takes as no backup.
  std::optional<clock::Time> last_backup;
  std::string error;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("item", &BackedUpItem::item),
                        json::Field("last_backup", &BackedUpItem::last_backup),
                        json::Field("error", &BackedUpItem::error));
  }
};

// One entry of the backup holder's report.
struct BackedUp {
  std::string module;
  std::vector<BackedUpItem> data;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("module", &BackedUp::module), json::Field("data", &BackedUp::data));
  }
};

// The body of the event "put".
struct PutSaid {
  std::string node;
  std::string module;
  std::string fp;
  bool hold = false;
  std::string step;
  std::string words;
  std::string composed;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("node", &PutSaid::node), json::Field("module", &PutSaid::module),
                        json::Field("fp", &PutSaid::fp), json::Field("hold", &PutSaid::hold),
                        json::Field("step", &PutSaid::step), json::Field("words", &PutSaid::words),
                        json::Field("composed", &PutSaid::composed, json::OmitEmpty));
  }
};

// A call's input; a record that cannot be encoded makes no call.
template <class T>
Result<json::Raw> input(const T& record) {
  VORL_ASSIGN_OR_RETURN(std::string text, json::Marshal(record));
  return json::Raw{std::move(text)};
}

// The words of the first item of module's report taken after start without
// an error; empty when the report holds none.
std::string restorePoint(const std::vector<BackedUp>& report, const std::string& node, const std::string& module,
                         const clock::Time& start) {
  // A report may hold several entries for one module; the search goes on through all of them.
  for (const BackedUp& entry : report) {
    if (entry.module != module) continue;
    for (const BackedUpItem& item : entry.data) {
      // The time must be strictly later than start, or the backup may lack what the bus held when
      // this put asked. The optional is tested first because the next test reads through it.
      if (!item.last_backup || !item.last_backup->After(start) || !item.error.empty()) continue;
      return node + "'s restore point of " + module + " (" + item.item + ") taken " +
             item.last_backup->UTC().FormatRFC3339();
    }
  }
  return {};
}

}  // namespace

PutActs::PutActs(const Context& run, Caller& bus, std::function<void()> wake, LogFn log, SnapshotFn snapshot)
    : bus_(bus), wake_(std::move(wake)), logf_(std::move(log)), snapshot_(std::move(snapshot)) {
  if (!snapshot_) {
    snapshot_ = [this](const Context& ctx, const std::string& node, const std::string& module) {
      return snapshotTheBus(ctx, node, module);
    };
  }
  auto [ctx, cancel] = platform::context::WithCancel(run);
  ctx_ = std::move(ctx);
  cancel_ = std::move(cancel);
}

PutActs::~PutActs() { Shutdown(); }

void PutActs::Shutdown() {
  // The tasks wait on ctx_, not on the group's context, so without this cancel first the wait
  // below could last until a snapshot's deadline.
  cancel_();
  tasks_.Shutdown();
}

PutActs::Snap PutActs::state(std::string_view id) const {
  Snap out;
  // One lock over the three lookups keeps the answer whole: a reader cannot see a snapshot as
  // ended without its outcome. An unknown identity gives the empty Snap.
  std::lock_guard lock(mu_);
  if (auto it = snapped_.find(id); it != snapped_.end()) out.snapped = it->second;
  if (auto it = snapping_.find(id); it != snapping_.end()) out.snapping = it->second;
  if (auto it = snapNo_.find(id); it != snapNo_.end()) out.failed = it->second;
  return out;
}

void PutActs::snap(const std::string& id, const std::string& node, const std::string& module) {
  {
    std::lock_guard lock(mu_);
    // Running, taken and failed each bar a new start; the lookup in snapping_ adds a false entry
    // for a new identity, which state reads as not running.
    if (snapping_[id] || snapped_.contains(id) || snapNo_.contains(id)) return;
    snapping_[id] = true;
  }
  // Started after the lock is let go, because record takes the same mutex, also on this thread
  // when the start fails. The strings are captured by copy, as the task outlives the caller's
  // references.
  Status started = tasks_.Go([this, id, node, module](const Context&) {
    Result<std::string> outcome = snapshot_(ctx_, node, module);
    record(id, outcome);
  });
  // A task that cannot start is a snapshot that was not taken.
  if (!started) record(id, Fail(Wrap("the snapshot task could not start", started.error())));
}

void PutActs::record(const std::string& id, const Result<std::string>& outcome) {
  {
    std::lock_guard lock(mu_);
    snapping_[id] = false;
    if (outcome) {
      snapped_[id] = *outcome;
    } else {
      snapNo_[id] = outcome.error().Text();
    }
  }
  wake_();
}

Result<std::string> PutActs::snapshotTheBus(const Context& ctx, const std::string& node, const std::string& module) {
  // Taken before the ask, so a backup finished while the ask is still being answered counts too.
  const clock::Time start = clock::Time::Now();
  const auto begun = platform::context::Clock::now();
  Result<json::Raw> asked = input(ModuleInput{module});
  if (asked) asked = bus_.CallOn(node, std::string(kNowVerb), *asked);
  if (!asked) return Fail(Wrap(node + "'s backup holder was not asked to take the bus's snapshot", asked.error()));
  const auto deadline = begun + SnapshotWithin.Chrono();
  for (;;) {
    // A failed call or a report that does not decode counts as nothing yet; only the deadline or
    // the context's end gives up.
    if (Result<json::Raw> report = bus_.CallOn(node, std::string(kBackedUpVerb), json::Raw{"{}"}); report) {
      std::vector<BackedUp> entries;
      if (json::Unmarshal(report->text, entries)) {
        if (std::string words = restorePoint(entries, node, module, start); !words.empty()) return words;
      }
    }
    // Checked after the look, so there is at least one look, and a backup reported during the last
    // wait is still found.
    if (platform::context::Clock::now() > deadline) break;
    if (ctx.Done().WaitFor(snapshotLook.Chrono())) return Fail(*ctx.Err());
  }
  return Fail(node + "'s backup holder did not say the bus's snapshot was taken within " + SnapshotWithin.String());
}

void PutActs::warrant(const std::string& id, const std::string& askID) {
  {
    std::lock_guard lock(mu_);
    if (warranted_[id]) return;
    // Stays set after a failure as well, so a refused warrant is not called again for this put.
    warranted_[id] = true;
  }
  Status started = tasks_.Go([this, id, askID](const Context&) { warrantCall(id, askID); });
  if (!started) {
    logf_("the put's warrant " + askID + " is not recorded in the hand-act log: " + started.error().Text());
    {
      std::lock_guard lock(mu_);
      warrantNo_[id] =
          "the warrant " + askID + " is not recorded in the controller's hand-act log: " + started.error().Text();
    }
    wake_();
  }
}

void PutActs::warrantCall(const std::string& id, const std::string& askID) {
  Result<json::Raw> done = input(WarrantInput{"vorl-delivery-teller", askID});
  if (done) done = bus_.Call(std::string(kWarrantedVerb), *done);
  // Success leaves no record and wakes nobody; warrantFailed then stays empty, just as while the
  // call still runs.
  if (done) return;
  const std::string why = done.error().Text();
  logf_("the put's warrant " + askID + " is not recorded in the hand-act log: " + why);
  {
    std::lock_guard lock(mu_);
    warrantNo_[id] = "the warrant " + askID + " is not recorded in the controller's hand-act log: " + why;
  }
  wake_();
}

std::string PutActs::warrantFailed(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = warrantNo_.find(id);
  return it == warrantNo_.end() ? std::string() : it->second;
}

void PutActs::say(const std::string& key, const delivery::Put& put) {
  Result<delivery::NodeModule> nm = delivery::ParsePutKey(key);
  if (!nm) return;
  {
    // Only step and words are compared: a change of hold, fingerprint or composed digest alone
    // emits nothing.
    std::string said = put.Step + put.Words;
    std::lock_guard lock(mu_);
    auto it = said_.find(key);
    if (it != said_.end() && it->second == said) return;
    // Remembered before the emit, so a refused event is logged once and not tried again until the
    // step or words change.
    said_.insert_or_assign(key, std::move(said));
  }
  PutSaid body{nm->node, nm->module, put.FP, put.Hold, put.Step, put.Words, put.Composed};
  if (Status st = bus_.Emit("put", sdk::JSONValue::Of(body)); !st) {
    logf_("the put " + key + "'s step " + put.Step + " is not said as an event: " + st.error().Text());
  }
}

}  // namespace vorl::assigner
