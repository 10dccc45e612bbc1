/*
 * Builds the keys of operator asks, reads them back, and derives an id from a key. The four
 * builders let the shared key helpers check and write the parts, then put the kind in front.
 * ParseAnyAskKey goes the other way: it cuts off the kind, gives the rest to that kind's parser
 * and wraps a refusal with the whole key. AskID and AskingID take any text as a key and do not
 * check its form.
 */
#include "sdk/delivery/ask_keys.h"

#include "platform/crypto/crypto.h"
#include "platform/fmt/fmt.h"
#include "platform/text/text.h"
#include "sdk/delivery/controller.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery {

using platform::fmt::Errorf;
using platform::fmt::Sprintf;

namespace {

// The three parts of a key of exactly two dots (parts may be empty).
bool threeParts(std::string_view key, std::string_view (&parts)[3]) {
  // Cutting twice and then looking for a further dot proves there are exactly two: "a..c" gives
  // "a", "" and "c", while "a.b" and "a.b.c.d" are refused. The parts are views into key and stay
  // unset on refusal.
  auto first = platform::text::Cut(key, ".");
  auto second = platform::text::Cut(first.after, ".");
  if (!second.found || platform::text::Cut(second.after, ".").found) return false;
  parts[0] = first.before;
  parts[1] = second.before;
  parts[2] = second.after;
  return true;
}

constexpr std::string_view recordDigestWhat = "a record ask's composition digest";

Error notAnAskKey(std::string_view key, const Error& cause) {
  return Errorf("delivery: %q is not an ask key: %w", key, cause);
}

Error unknownKind(std::string_view kind) {
  return Error(Sprintf("delivery: %q is not a kind of ask, %s, %s, %s, %s or %s", kind, AskKindMerge, AskKindHold,
                       AskKindRestore, AskKindBackup, AskKindRecord));
}

Result<AskKey> parseHold(std::string_view rest) {
  auto mf = ParseBuilderBuildKey(rest);
  if (!mf) return Fail(mf.error());
  AskKey k;
  k.Kind = AskKindHold;
  k.Module = std::move(mf->module);
  k.FP = std::move(mf->fingerprint);
  return k;
}

// Behind the node, a restore key has the form of a hold key, so parseHold reads the rest and its
// Kind is then overwritten. The node is checked first, so its fault is the one reported when both
// are bad.
Result<AskKey> parseRestore(std::string_view rest) {
  auto [node, hold, found] = platform::text::Cut(rest, ".");
  if (!found) return Fail("a restore ask is restore.<node>.<module>.<fingerprint hex>");
  VORL_RETURN_IF_ERROR(checkName("node", node));
  auto k = parseHold(hold);
  if (!k) return k;
  k->Kind = AskKindRestore;
  k->Node = node;
  return k;
}

Result<AskKey> parseBackup(std::string_view rest) {
  auto c = ParseComposedKey(rest);
  // A composed key can also be the node's own, which names no module, so it is refused here. The
  // helper's own error is replaced by the expected form.
  if (!c || c->isNode) return Fail("a backup ask is backup.<node>.<module>.<fingerprint hex>");
  AskKey k;
  k.Kind = AskKindBackup;
  k.Node = std::move(c->node);
  k.Module = std::move(c->module);
  k.FP = std::move(c->fingerprint);
  return k;
}

Result<AskKey> parseRecord(std::string_view rest) {
  constexpr std::string_view form = "a record ask is record.<node>.<module>.<digest hex>";
  std::string_view parts[3];
  if (!threeParts(rest, parts)) return Fail(std::string(form));
  // Takes "<node>.<module>" back out of rest with the dot between them: for "oak.shop=2eapi.<hex>"
  // that is 3 + 1 + 10 = 14 characters.
  auto have = ParseHaveKey(rest.substr(0, parts[0].size() + 1 + parts[1].size()));
  if (!have || have->isNode) return Fail(std::string(form));
  // The key carries only the hex, so the prefix is put back before the check, and Composed holds
  // the whole digest.
  std::string composed = "sha256:" + std::string(parts[2]);
  VORL_RETURN_IF_ERROR(checkDigest(composed, recordDigestWhat));
  AskKey k;
  k.Kind = AskKindRecord;
  k.Node = std::move(have->node);
  k.Module = std::move(have->module);
  k.Composed = std::move(composed);
  return k;
}

bool readable(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

Result<std::string> HoldAskKey(std::string_view module, std::string_view fingerprint) {
  auto key = BuilderBuildKey(module, fingerprint);
  if (!key) return key;
  return "hold." + *key;
}

Result<std::string> RestoreAskKey(std::string_view node, std::string_view module, std::string_view fingerprint) {
  VORL_RETURN_IF_ERROR(checkName("node", node));
  auto key = BuilderBuildKey(module, fingerprint);
  if (!key) return key;
  return "restore." + std::string(node) + "." + *key;
}

Result<std::string> BackupAskKey(std::string_view node, std::string_view module, std::string_view fingerprint) {
  auto key = ComposedKey(node, module, fingerprint);
  if (!key) return key;
  return "backup." + *key;
}

Result<std::string> RecordAskKey(std::string_view node, std::string_view module, std::string_view composed) {
  auto key = HaveKey(node, module);
  if (!key) return key;
  VORL_RETURN_IF_ERROR(checkDigest(composed, recordDigestWhat));
  // Drops the 7 characters of "sha256:". The check above has to come first, since substr throws
  // when the text is shorter than that.
  return "record." + *key + "." + std::string(composed.substr(7));
}

Result<AskKey> ParseAskKey(std::string_view key) {
  std::string_view parts[3];
  // A well-formed hold key also has three parts, so the kind is compared too.
  if (!threeParts(key, parts) || parts[0] != AskKindMerge) {
    return Fail(Sprintf("delivery: %q is not an ask key, merge.<group>.<heads hash>", key));
  }
  auto group = parseGroupKey(parts[1]);
  if (!group) return Fail(notAnAskKey(key, group.error()));
  std::string_view hash = parts[2];
  if (!hashOK(hash)) return Fail(Sprintf("delivery: %q is not an ask key: %q is not 12 hex digits", key, hash));
  AskKey k;
  k.Kind = AskKindMerge;
  k.Group = std::move(*group);
  k.Hash = hash;
  return k;
}

Result<AskKey> ParseAnyAskKey(std::string_view key) {
  auto [kind, rest, found] = platform::text::Cut(key, ".");
  // ParseAskKey names the whole key in its own refusals, so merge returns before the wrapping
  // below, which would name it twice.
  if (kind == AskKindMerge) return ParseAskKey(key);
  Result<AskKey> k = [&]() -> Result<AskKey> {
    if (kind == AskKindHold) return parseHold(rest);
    if (kind == AskKindRestore) return parseRestore(rest);
    if (kind == AskKindBackup) return parseBackup(rest);
    if (kind == AskKindRecord) return parseRecord(rest);
    // Called for its error alone. This relies on each kind AskNeedsProof knows being handled
    // above; a kind added only there would succeed here and leave no error to take.
    auto proof = AskNeedsProof(kind);
    return Fail(proof.error());
  }();
  if (!k) return Fail(notAnAskKey(key, k.error()));
  return k;
}

Result<bool> AskNeedsProof(std::string_view kind) {
  if (kind == AskKindMerge) return true;
  if (kind == AskKindHold || kind == AskKindRestore || kind == AskKindBackup || kind == AskKindRecord) return false;
  // An unknown kind is an error and not false, so a misspelt kind does not pass as one that needs
  // no proof.
  return Fail(unknownKind(kind));
}

std::string AskID(std::string_view key) {
  std::string id;
  id.reserve(key.size());
  for (unsigned char c : key) {
    // A "-" in the key becomes "_", because "-" stands for the dot: "hold.a-b.x" reads
    // "hold-a_b-x".
    if (readable(c))
      id += static_cast<char>(c);
    else if (c == '.')
      id += '-';
    else
      id += '_';
  }
  // An id begins with a letter or a digit.
  if (!id.empty() && (id[0] == '-' || id[0] == '_')) id[0] = 'k';
  // With the "-" and 12 hex digits added below, an id has at most 51 + 1 + 12 = 64 characters.
  if (id.size() > 51) id.resize(51);
  return id + "-" + platform::crypto::Sha256Hex(key).substr(0, 12);
}

std::string AskingID(std::string_view key, int64_t asking) {
  // From 2 on, the number joins the key before hashing, so it still changes the id when the
  // readable part is cut off before it.
  if (asking < 2) return AskID(key);
  return AskID(std::string(key) + "." + std::to_string(asking));
}

}  // namespace vorl::sdk::delivery
