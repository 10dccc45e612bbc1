/*
 * Checks and decodes the controller's records and converts between composition keys and their
 * parts. Decoding runs a record's own check, which stops at the first broken rule. Keys are built
 * and read with the shared helpers for have keys and fingerprint parts, so both directions follow
 * the same naming rules. Two further methods answer whether a grant covers a module on a node and
 * whether a build counts as a trunk build.
 */
#include "sdk/delivery/controller.h"

#include <algorithm>

#include "platform/fmt/fmt.h"
#include "platform/text/text.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery {

using platform::fmt::Errorf;
using platform::fmt::Sprintf;

namespace {

template <size_t N>
bool oneOf(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The list as a message prints it: "[roll together record]".
template <size_t N>
std::vector<std::string_view> printed(const std::array<std::string_view, N>& list) {
  return {list.begin(), list.end()};
}

// The reason a key is no composition key, as the parser words it.
Result<ComposedKeyParts> readComposedKey(std::string_view key) {
  std::vector<std::string_view> parts = platform::text::Split(key, ".");
  // Two parts are valid only for a node's own composition: "n1.node" gives node n1 with isNode
  // set, while "n1.web" is refused because it lacks a fingerprint.
  if (parts.size() == 2) {
    if (parts[1] != "node") return Fail("a module's composition names its fingerprint");
    VORL_RETURN_IF_ERROR(checkName("node", parts[0]));
    return ComposedKeyParts{std::string(parts[0]), "", "", true};
  }
  if (parts.size() == 3) {
    // Cuts the key just before its second dot: for "n1.web.<hex>" the length is 2 + 1 + 3 = 6,
    // which leaves "n1.web".
    auto have = ParseHaveKey(key.substr(0, parts[0].size() + 1 + parts[1].size()));
    if (!have) return Fail(have.error());
    // Refuses "<node>.node.<hex>", whose first two parts alone read as a node's own key.
    if (have->isNode) return Fail("the node's own key names no fingerprint");
    auto fingerprint = ParseFingerprintKeyPart(parts[2]);
    if (!fingerprint) return Fail(fingerprint.error());
    return ComposedKeyParts{std::move(have->node), std::move(have->module), std::move(*fingerprint), false};
  }
  return Fail(Sprintf("it has %d parts", parts.size()));
}

}  // namespace

Status ComposedDigest::check() const {
  if (Status st = checkDigest(Digest, "the composition's digest"); !st) return st;
  if (!Against.empty()) {
    if (Status st = checkDigest(Against, "the digest a move is judged against"); !st) return st;
  }
  // These two judgements need Against, and one that cannot be made needs Words. The other two need
  // neither.
  if (Judgement == JudgedRecreates || Judgement == JudgedMovesData) {
    if (Against.empty()) {
      return Fail(Sprintf("delivery: a move judged %s names the composition it is judged against", Judgement));
    }
  } else if (Judgement == JudgedCannot) {
    if (Words.empty()) return Fail("delivery: a move that cannot be judged says why");
  } else if (Judgement != JudgedNeither && Judgement != JudgedUnchanged) {
    return Fail(Sprintf("delivery: the judgement %q is not %s, %s, %s, %s or %s", Judgement, JudgedRecreates,
                        JudgedMovesData, JudgedNeither, JudgedCannot, JudgedUnchanged));
  }
  // Policy and its source go together: with "roll" and no source, the first list accepts the
  // policy and the second refuses the empty source. PolicyWhy is not checked.
  if (Policy.empty() && PolicyFrom.empty()) return Ok();
  if (!oneOf(composedPolicies, Policy)) {
    return Fail(Sprintf("delivery: the upgrade policy %q is not one of %v", Policy, printed(composedPolicies)));
  }
  if (!oneOf(composedPolicyFroms, PolicyFrom)) {
    return Fail(
        Sprintf("delivery: the upgrade policy's source %q is not one of %v", PolicyFrom, printed(composedPolicyFroms)));
  }
  return Ok();
}

Result<ComposedDigest> DecodeComposedDigest(std::string_view bytes) {
  return decodeVersioned<ComposedDigest>(bytes, [](const ComposedDigest& c) { return c.check(); });
}

Result<std::string> ComposedKey(std::string_view node, std::string_view module, std::string_view fingerprint) {
  auto have = HaveKey(node, module);
  if (!have) return Fail(have.error());
  auto part = FingerprintKeyPart(fingerprint);
  if (!part) return Fail(part.error());
  return *have + "." + *part;
}

Result<ComposedKeyParts> ParseComposedKey(std::string_view key) {
  auto parts = readComposedKey(key);
  if (!parts) {
    // Puts the expected key forms in front of the specific reason, which stays wrapped as the
    // cause.
    return Fail(Errorf("delivery: %q is not a composition key, <node>.<module>.<fingerprint hex> or <node>.node: %w",
                       key, parts.error()));
  }
  return parts;
}

Status ControllerGrant::check() const {
  for (const auto& account : Accounts) {
    // The trim catches empty and blank accounts, the search a space, tab or newline anywhere in
    // the text. Whether an account has the form node.module is not checked.
    if (platform::fmt::TrimSpace(account).empty() || account.find_first_of(" \t\n") != std::string::npos) {
      return Fail(Sprintf("delivery: a grant names an empty or spaced account %q", account));
    }
  }
  return Ok();
}

bool ControllerGrant::NamesNode(std::string_view node, std::string_view module) const {
  if (Accounts.empty()) return true;
  std::string exact = std::string(node) + "." + std::string(module);
  // The closing dot keeps similar names apart: for n1 and web, "n1.web.reader" is covered but
  // "n1.web2" is not.
  std::string prefix = exact + ".";
  return std::any_of(Accounts.begin(), Accounts.end(),
                     [&](const std::string& a) { return a == exact || a.starts_with(prefix); });
}

Result<ControllerGrant> DecodeControllerGrant(std::string_view bytes) {
  return decodeVersioned<ControllerGrant>(bytes, [](const ControllerGrant& g) { return g.check(); });
}

bool BuildRecord::IsTrunkBuild() const {
  // Only the bare name "main" matches, so "refs/heads/main" does not count. The source inputs need
  // only be present; their content is not looked at.
  return State.empty() && Failed.empty() && SourceInputs.has_value() && (Ref.empty() || Ref == "main");
}

}  // namespace vorl::sdk::delivery
