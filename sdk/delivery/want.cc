/*
 * Checks, writes and reads the three records about what a node runs. Each has its own check, run
 * before encoding and after decoding, so a record that breaks its rules is neither written nor
 * returned. Want and Held go through the shared versioned codec, while NodeWant is decoded here
 * step by step because it is read strictly.
 */
#include "sdk/delivery/want.h"

#include "platform/fmt/fmt.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery {

using platform::fmt::Errorf;
using platform::fmt::Sprintf;

Status checkRule(int64_t rule, std::string_view what) {
  // The range test relies on the rule constants being consecutive; a new rule past RuleComposed
  // needs this bound and the message changed too.
  if (rule >= RuleBuildDone && rule <= RuleComposed) return Ok();
  return Fail(Sprintf("delivery: %s names the rule %d, which is not one of the seven (1 to 7)", what, rule));
}

// The order of the checks decides which refusal a caller sees when several apply. The combinations
// of flags come first, then the fingerprint, the composition, the backup answer and last the
// holding rule.
Status checkWant(const Want& w) {
  if (w.Removed) {
    // Beside its version, a removed want may carry only Words.
    if (!w.FP.empty() || !w.Composed.empty() || !w.Newest.empty() || w.Rule != 0 || !w.Backup.empty() || w.Put ||
        w.Hold) {
      return Fail("delivery: a removed want names no fingerprint, composition, rule, backup answer or put");
    }
    return Ok();
  }
  if (w.Hold && !w.Put) return Fail("delivery: only a put holds a want");
  if (w.Put && (!w.Newest.empty() || w.Rule != 0)) return Fail("delivery: a put's want is held back by no rule");
  if (Status st = checkFingerprint(w.FP, "a want's fingerprint"); !st) return st;
  if (w.Composed.empty()) {
    return Fail(
        Sprintf("delivery: the want of %s names no composition: a want names the digest of the one "
                "composition it allows (ADR 0539 clause 1)",
                w.FP));
  }
  if (Status st = checkDigest(w.Composed, "a want's composition digest"); !st) return st;
  if (!w.Backup.empty() && w.Backup != "again" && w.Backup != "skip") {
    return Fail(Sprintf("delivery: the backup answer %q is not %s or %s", w.Backup, "again", "skip"));
  }
  // Newest and Rule go together. With both unset the want is not held back; with just one set, the
  // checks below refuse it, either for the empty fingerprint or for rule 0.
  if (w.Newest.empty() && w.Rule == 0) return Ok();
  if (Status st = checkFingerprint(w.Newest, "a want's newest fingerprint"); !st) return st;
  if (w.Newest == w.FP) return Fail("delivery: a want at its newest fingerprint names no rule holding it back");
  return checkRule(w.Rule, "a want held back");
}

Result<std::string> EncodeWant(const Want& want) { return encodeVersioned(want, checkWant); }
Result<Want> DecodeWant(std::string_view bytes) { return decodeVersioned<Want>(bytes, checkWant); }
bool SameWant(const Want& a, const Want& b) { return a == b; }

namespace {
Status checkNodeWant(const NodeWant& w) { return checkDigest(w.Composed, "the node's own want's composition digest"); }
}  // namespace

Result<std::string> EncodeNodeWant(const NodeWant& want) { return encodeVersioned(want, checkNodeWant); }

Result<NodeWant> DecodeNodeWant(std::string_view bytes) {
  // The version is settled before the strict decoding, so a value of another version is refused as
  // such and not for a key this version does not know.
  auto doc = parseVersioned(bytes);
  if (!doc) return Fail(doc.error());
  NodeWant want;
  if (Status st = platform::json::DecodeValue(doc->Root(), want, platform::json::Mode::Strict); !st) {
    // %w keeps the decoder's error as the cause of this one.
    return Fail(Errorf("delivery: a node's own want does not fit its shape: %w", st.error()));
  }
  VORL_RETURN_IF_ERROR(checkNodeWant(want));
  return want;
}

// Words may be empty, but the node must pass as a name: an empty one or one with a dot is refused.
Status checkHeld(const Held& held) { return checkName("node", held.Node); }
Result<std::string> EncodeHeld(const Held& held) { return encodeVersioned(held, checkHeld); }
Result<Held> DecodeHeld(std::string_view bytes) { return decodeVersioned<Held>(bytes, checkHeld); }

}  // namespace vorl::sdk::delivery
