// What the three tools do: read and check their arguments, name a version,
// write the put and wait for the bus mode's assigner to take it further.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "cmd/vorl-delivery-assigner/tools.h"
#include "internal/assign/rules.h"
#include "platform/fmt/fmt.h"
#include "platform/json/writer.h"
#include "sdk/delivery/keys.h"
#include "sdk/delivery/module.h"

namespace vorl::assigner {

namespace delivery = sdk::delivery;
namespace json = platform::json;
using platform::clock::Duration;
using platform::fmt::Errorf;
using platform::fmt::Sprintf;

namespace {

// Turns tool arguments into put records and builds the answers about them. doPut checks its
// arguments, has version settle the fingerprint, writes a record at "asked", gives it to hear and
// then blocks in await; doRelease adds a closing step to an open put, and its hear wakes an await
// on the same key. The mutex covers only what was heard and is not held over a store call or a
// decode, so a slow host does not block calls that merely listen. Answers are joined as JSON text
// around the encoded record.
constexpr std::string_view kPuts = "puts";
constexpr std::string_view kIndexerModules = "vorl-delivery-indexer.modules";
constexpr std::string_view kBuilderBuilds = "vorl-delivery-builder.builds";

// Atomic because calls on any task read it while a test may set it. await reads it once at its
// start, so a later change does not move a deadline already running.
std::atomic<int64_t> answerWithinNanos{(20 * platform::clock::Second).Nanoseconds()};

// Lower case only is enough: version lowers its argument before any of these checks, so "SRC2:"
// and upper-case digits still pass.
bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool allHex(std::string_view s) { return std::all_of(s.begin(), s.end(), hexDigit); }

// ^src2:[0-9a-f]{64}$
bool fullFP(std::string_view v) {
  // The two tests in front make sure the text is long enough, so the substr that follows cannot
  // throw.
  return v.starts_with(delivery::FingerprintPrefix) && v.size() == delivery::FingerprintPrefix.size() + 64 &&
         allHex(v.substr(delivery::FingerprintPrefix.size()));
}

// ^(src2:)?[0-9a-f]{12,63}$, given as the digits alone.
std::optional<std::string_view> prefixDigits(std::string_view v) {
  if (v.starts_with(delivery::FingerprintPrefix)) v.remove_prefix(delivery::FingerprintPrefix.size());
  // At 64 digits the text is no longer a prefix: with "src2:" fullFP has taken it before, and 64
  // bare digits end in the refusal of version.
  if (v.size() < 12 || v.size() > 63 || !allHex(v)) return std::nullopt;
  return v;
}

// Lower case for the letters that matter here: only ASCII letters can make
// "newest", "src2:" or a hexadecimal digit.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Gives the JSON string with its quotes and escapes, so that names and texts can be joined into an
// answer by hand without breaking it.
std::string quoted(std::string_view s) {
  json::Writer w;
  w.String(s);
  return w.Take();
}

// The version argument as the caller wrote it: a string untrimmed, any
// other value as `arg` reads it.
std::string written(const json::Any& args, std::string_view name) {
  const json::Any* v = args.Find(name);
  // The spaces are kept so that a refusal can quote what the caller wrote, " 0123456789A " with
  // both blanks; version trims a copy of its own.
  if (v != nullptr && v->Kind() == json::Kind::String) return v->AsString();
  return arg(args, name);
}

// The steps at which await holds the answer back. Any other step lets the call return, an end such
// as "refused" or "released" included, so a further early step would have to be added here.
bool waitsFurther(std::string_view step) {
  return step == delivery::PutAsked || step == delivery::PutBuild || step == delivery::PutCompose;
}

// A tool's answer about one put: node and module, the put's own members at
// the same level, then the follow text when asked for.
Result<std::string> putAnswer(std::string_view node, std::string_view module, const delivery::Put& put, bool follow) {
  VORL_ASSIGN_OR_RETURN(std::string record, delivery::EncodePut(put));
  std::string out = "{\"node\":" + quoted(node) + ",\"module\":" + quoted(module);
  // The record is an object that always holds "v": splice its members in.
  out += ',';
  // Takes the text between the outer braces: of the 7 characters of {"v":1} the 5 in the middle.
  out.append(record, 1, record.size() - 2);
  if (follow) {
    out += ",\"follow\":";
    // The names are quoted twice: %q sets them in quotes inside the filter, then quoted escapes
    // the whole sentence, so the answer's text holds \"oak\".
    out +=
        quoted(Sprintf("the put goes on: vorl_wait on vorl-delivery-assigner.put with filter {\"node\": %q, "
                       "\"module\": %q}, then vorl-delivery-assigner.assigner_puts for where it stands",
                       node, module));
  }
  out += '}';
  return out;
}

Result<sdk::JSONValue> answered(std::string_view node, std::string_view module, const delivery::Put& put, bool follow) {
  VORL_ASSIGN_OR_RETURN(std::string text, putAnswer(node, module, put, follow));
  return sdk::JSONValue::Raw(std::move(text));
}

}  // namespace

Duration answerWithin() { return Duration(answerWithinNanos.load()); }
void setAnswerWithin(Duration d) { answerWithinNanos.store(d.Nanoseconds()); }

// An absent argument and one of an unread kind look the same to the caller. doPut relies on the
// empty text to refuse a missing why and to take a missing hold as false.
std::string arg(const json::Any& args, std::string_view name) {
  const json::Any* v = args.Find(name);
  if (v == nullptr) return "";
  if (v->Kind() == json::Kind::String) return std::string(platform::fmt::TrimSpace(v->AsString()));
  if (v->Kind() == json::Kind::Bool) return v->AsBool() ? "true" : "false";
  return "";
}

Result<std::string> PutTools::version(std::string_view module, std::string_view writtenAs) {
  std::string v = lowered(platform::fmt::TrimSpace(writtenAs));
  if (v == "newest") {
    auto got = st_->get(kIndexerModules, module);
    if (!got) return Fail(Errorf("the indexer's modules cannot be read: %w", got.error()));
    if (!*got) return Fail(Sprintf("the indexer holds no module %s at the trunk", module));
    auto record = delivery::DecodeModule((*got)->value);
    if (!record) return Fail(Errorf("the indexer's %s cannot be read: %w", module, record.error()));
    // The decoder has checked that a new-form fingerprint is whole.
    if (!record->FP2.empty()) return record->FP2;
    // None2 is the record's own reason for having no such fingerprint, for instance that the
    // module keeps no lock file, and is passed on as it stands.
    return Fail(Sprintf("the indexer holds no fingerprint of the new form for %s: %s", module, record->None2));
  }
  // A whole fingerprint is returned without a look at the builder's builds; only a prefix needs
  // the list.
  if (fullFP(v)) return v;
  if (auto digits = prefixDigits(v)) {
    auto keys = st_->keys(kBuilderBuilds);
    if (!keys) return Fail(Errorf("the builder's builds cannot be listed: %w", keys.error()));
    std::vector<std::string> fits;
    for (const std::string& key : *keys) {
      auto parsed = delivery::ParseBuilderBuildKey(key);
      // Keys of another form and of other modules are passed over, so one stray key does not spoil
      // the lookup.
      if (!parsed || parsed->module != module) continue;
      // Both sides are compared as bare digits: prefixDigits has cut "src2:" from the argument,
      // and here it is cut from the parsed fingerprint, which carries it although the builder's
      // key does not.
      if (std::string_view(parsed->fingerprint).substr(delivery::FingerprintPrefix.size()).starts_with(*digits)) {
        fits.push_back(std::move(parsed->fingerprint));
      }
    }
    if (fits.size() == 1) return std::move(fits.front());
    if (fits.empty()) {
      return Fail(Sprintf("the builder built no %s whose fingerprint starts %s: give it whole", module, *digits));
    }
    // The keys come in the host's order; sorted, the same prefix gives the same text each time.
    std::sort(fits.begin(), fits.end());
    std::string list;
    for (const std::string& fp : fits) {
      if (!list.empty()) list += ", ";
      list += fp;
    }
    return Fail(Sprintf("%s starts %d fingerprints of %s the builder built (%s): give more of it", *digits, fits.size(),
                        module, list));
  }
  return Fail(
      Sprintf("%q is no version: newest, a fingerprint (src2: and 64 hex digits) or at least its first 12 hex digits",
              writtenAs));
}

// The checks run in a fixed order, key, why, hold, then version, which may have to read the store.
// A call with several bad arguments is told of the first, and nothing is written before all have
// passed.
Result<sdk::JSONValue> PutTools::doPut(const json::Any& args, std::string_view by) {
  std::string node = arg(args, "node"), module = arg(args, "module"), why = arg(args, "why");
  VORL_ASSIGN_OR_RETURN(std::string key, delivery::PutKey(node, module));
  if (why.empty()) return Fail("put says why: it is kept with the put and said in any ask");
  std::string holdArg = arg(args, "hold");
  if (!holdArg.empty() && holdArg != "true" && holdArg != "false") {
    return Fail(Sprintf("hold is true or false, not %q", holdArg));
  }
  bool hold = holdArg == "true";
  // Settled before the old put is read, so that the comparison below is between fingerprints:
  // "newest" asked twice is the same put only while the indexer still names the same one.
  VORL_ASSIGN_OR_RETURN(std::string fp, version(module, written(args, "version")));

  // One reading of the clock serves as At and as the time of the first step. At matters beyond
  // display, since await knows its own put by it.
  platform::clock::Time now = now_().UTC();
  std::string words = Sprintf("asked by %s: %s", by, why);
  auto got = st_->get(kPuts, key);
  if (!got) return Fail(Errorf("the put of %s on %s cannot be read: %w", module, node, got.error()));
  if (*got) {
    // An unreadable or ended put is replaced without a word.
    if (auto old = delivery::DecodePut((*got)->value); old && !delivery::PutEnded(old->Step)) {
      // With the same version and hold nothing is written or waited for. The answer is the earlier
      // put with its own why and caller; the why of this call is dropped.
      if (old->FP == fp && old->Hold == hold) return answered(node, module, *old, true);
      words +=
          Sprintf("; it replaces the put of %s at %s, which stood at %s", module, assign::shortFP(old->FP), old->Step);
    }
  }

  delivery::Put fresh;
  fresh.FP = std::move(fp);
  fresh.Hold = hold;
  fresh.Why = std::move(why);
  fresh.By = by;
  fresh.At = now;
  // Said gives back the put with its step and words set and one more entry in its steps, so a
  // fresh put starts with one entry.
  fresh = fresh.Said(now, delivery::PutAsked, words);
  VORL_ASSIGN_OR_RETURN(std::string bytes, delivery::EncodePut(fresh));
  if (Status st = st_->put(kPuts, key, bytes); !st) {
    return Fail(Errorf("the put of %s on %s is not written: %w", module, node, st.error()));
  }
  // Comes after the write has succeeded, so a failed put leaves what was heard as it is.
  hear(key, std::move(bytes));
  return answered(node, module, await(key, fresh), true);
}

Result<sdk::JSONValue> PutTools::doRelease(const json::Any& args, std::string_view by) {
  std::string node = arg(args, "node"), module = arg(args, "module"), why = arg(args, "why");
  VORL_ASSIGN_OR_RETURN(std::string key, delivery::PutKey(node, module));
  if (why.empty()) return Fail("release says why: it is kept with the put");
  auto got = st_->get(kPuts, key);
  if (!got) return Fail(Errorf("the put of %s on %s cannot be read: %w", module, node, got.error()));
  if (!*got) return Fail(Sprintf("%s holds no put of %s: nothing to release", node, module));
  auto put = delivery::DecodePut((*got)->value);
  // Unlike doPut, which replaces an unreadable record, a release needs its fields: the step tells
  // whether the put is still open, and the rest is written back.
  if (!put) return Fail(Errorf("the put of %s on %s cannot be read: %w", module, node, put.error()));
  if (delivery::PutEnded(put->Step)) {
    return Fail(
        Sprintf("the put of %s on %s ended already (%s: %s): nothing to release", module, node, put->Step, put->Words));
  }
  // The why given here goes into the words; the put's own why, its hold and its At stay as they
  // were.
  delivery::Put released = put->Said(now_(), delivery::PutReleased,
                                     Sprintf("released by %s: %s; the assigner's rules write the want again", by, why));
  VORL_ASSIGN_OR_RETURN(std::string bytes, delivery::EncodePut(released));
  if (Status st = st_->put(kPuts, key, bytes); !st) {
    return Fail(Errorf("the release of %s on %s is not written: %w", module, node, st.error()));
  }
  // "released" is no waiting step and At is unchanged, so a call in await on this key returns with
  // this record.
  hear(key, std::move(bytes));
  return answered(node, module, released, false);
}

Result<sdk::JSONValue> PutTools::doPuts(const json::Any& args) {
  auto keys = st_->keys(kPuts);
  if (!keys) return Fail(Errorf("the puts cannot be listed: %w", keys.error()));
  std::sort(keys->begin(), keys->end());
  std::string node = arg(args, "node"), module = arg(args, "module");
  std::string out = "{\"puts\":[";
  bool first = true;
  for (const std::string& key : *keys) {
    auto parsed = delivery::ParsePutKey(key);
    if (!parsed) continue;
    // An empty filter matches everything, and two filters must both match. This is decided from
    // the key alone, which spares a read for each put left out.
    if ((!node.empty() && node != parsed->node) || (!module.empty() && module != parsed->module)) continue;
    auto got = st_->get(kPuts, key);
    // A record that went away since the keys were listed, or cannot be read, is left out; the rest
    // of the list is still answered.
    if (!got || !*got) continue;
    auto put = delivery::DecodePut((*got)->value);
    if (!put) continue;
    auto one = putAnswer(parsed->node, parsed->module, *put, false);
    if (!one) continue;  // a decoded put always encodes again
    if (!first) out += ',';
    first = false;
    out += *one;
  }
  out += "]}";
  return sdk::JSONValue::Raw(std::move(out));
}

delivery::Put PutTools::await(const std::string& key, const delivery::Put& put) {
  // Fixed once and on the steady clock, so neither a change of the wall clock nor wakes for other
  // puts lengthen the wait.
  auto deadline = std::chrono::steady_clock::now() + answerWithin().Chrono();
  delivery::Put latest = put;
  std::shared_ptr<const std::string> decoded;  // the bytes read last, not read again
  std::unique_lock lock(mu_);
  for (;;) {
    std::shared_ptr<const std::string> bytes;
    if (auto it = heard_.find(key); it != heard_.end()) bytes = it->second;
    // Read in the same locked stretch as the bytes. If hear runs while the lock is off for
    // decoding, generation_ no longer equals seen and the wait below returns at once, so the
    // change is not slept through.
    uint64_t seen = generation_;
    lock.unlock();
    // Pointers are compared, not texts: hear makes a new string for every change, so an equal
    // pointer means the record already read. Holding it in decoded also keeps its address from
    // being used again.
    if (bytes && bytes != decoded) {
      decoded = bytes;
      // A removed record (no bytes) decodes to nothing and is waited past.
      if (auto got = delivery::DecodePut(*bytes); got && got->At.Equal(put.At)) {
        // Kept even at a waiting step, so that the deadline answers with "compose", say, and not
        // with the older "asked".
        latest = std::move(*got);
        if (!waitsFurther(latest.Step)) return latest;
      }
    }
    lock.lock();
    // The count is shared by all keys, so a change of another put wakes this call too; it finds
    // the same bytes, skips the decode and waits again.
    bool woken = changed_.wait_until(lock, deadline, [&] { return generation_ != seen || stopped_; });
    // woken is false only when the deadline passed with nothing new. After stop the predicate
    // holds from the start, so a later call ends here as well.
    if (!woken || stopped_) return latest;
  }
}

void PutTools::hear(const std::string& key, std::string value) {
  // Built before the lock is taken to keep the locked part short. The text is const, so await may
  // read it unlocked once it holds the pointer.
  auto bytes = std::make_shared<const std::string>(std::move(value));
  std::lock_guard lock(mu_);
  heard_.insert_or_assign(key, std::move(bytes));
  ++generation_;
  // Calls for different keys share one condition variable, so waking a single one could pick a
  // call this change does not concern.
  changed_.notify_all();
}

void PutTools::stop() {
  std::lock_guard lock(mu_);
  // Set under the lock, so a call cannot test the predicate and fall asleep between this change
  // and the notice.
  stopped_ = true;
  changed_.notify_all();
}

}  // namespace vorl::assigner
