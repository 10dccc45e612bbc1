// Keys of the delivery buckets: which bytes a key part may hold, how module
// and group names are written into a part and read back, and the builders
// and parsers of the keys the delivery records are kept under.
//
// A key is parts joined by "."; no part ever holds a ".". Module and group
// names keep ASCII letters, digits, "-", "/" and "_" and write every other
// byte as "=" and two lower-case hex digits, so shop.api is kept under
// shop=2eapi. Everything here is a pure function over text.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorl::sdk::delivery {

// ---- buckets ---------------------------------------------------------------

inline constexpr std::string_view WantsBucket = "vorl-delivery-assigner_wants";
inline constexpr std::string_view PutsBucket = "vorl-delivery-assigner_puts";
inline constexpr std::string_view CompositionsBucket = "vorl-delivery-assigner_compositions";
inline constexpr std::string_view AsksBucket = "vorl-delivery-assigner_asks";
inline constexpr std::string_view DifferencesBucket = "vorl-delivery-assigner_differences";
inline constexpr std::string_view AnswersBucket = "vorl-delivery-teller_answers";
inline constexpr std::string_view HaveBucket = "node-engine_have";
inline constexpr std::string_view PresenceBucket = "vorl-delivery-watchman_presence";
inline constexpr std::string_view ComposedBucket = "vorl-controller_composed";
inline constexpr std::string_view GrantsBucket = "vorl-controller_grants";
inline constexpr std::string_view ControllerBuildsBucket = "vorl-controller_builds";
inline constexpr std::string_view BuilderBuildsBucket = "vorl-delivery-builder_builds";
inline constexpr std::string_view ManifestsBucket = "vorl-delivery-indexer_manifests";
inline constexpr std::string_view ModulesBucket = "vorl-delivery-indexer_modules";
inline constexpr std::string_view CandidatesBucket = "vorl-delivery-indexer_candidates";

// ---- patterns --------------------------------------------------------------
// Each answers whether the whole text matches; they are written by hand and
// accept exactly what their regular expressions would.

// ^[-/_=a-zA-Z0-9]+$: a plain key part.
bool nameOK(std::string_view s);
// ^[-/_a-zA-Z0-9]+(\.[-/_a-zA-Z0-9]+)*$: a module name.
bool moduleNameOK(std::string_view s);
// ^sha256:[0-9a-f]{64}$
bool digestForm(std::string_view s);
// ^[0-9a-f]{12}$: a heads hash or the hash tail of an ask key.
bool hashOK(std::string_view s);
// ^[0-9a-z]{8,9}[0-9a-f]{6}$: a step ask's id.
bool askIDOK(std::string_view s);
// ^[0-9a-f]{40}$: a commit named in a step ask.
bool askCommitOK(std::string_view s);
// ^[a-z0-9]+$: a step id.
bool stepIDOK(std::string_view s);

// Whether s is exactly n lower-case hex digits.
bool lowerHex(std::string_view s, size_t n);

// ---- names and parts -------------------------------------------------------

// A plain part (node, part, instance, a module kept as a plain part). kind
// names the thing in the refusal.
Status checkName(std::string_view kind, std::string_view name);

// Keeps ASCII letters, digits, "-", "/" and "_"; writes every other byte as
// "=" and two lower-case hex digits. One-to-one, so a name has one written form.
std::string EscapeName(std::string_view name);
// The inverse of EscapeName. It does not ask for the escapes to be needed
// (=41 reads as A); callers that need the canonical form check it.
Result<std::string> UnescapeName(std::string_view part);

// The written module part of a module name.
Result<std::string> moduleKeyPart(std::string_view module);
// The module kept in a written module part, which must be exactly that
// module's written form.
Result<std::string> parseModuleKeyPart(std::string_view part);

// The group key part of a merge group (any non-empty text).
Result<std::string> groupKey(std::string_view group);
Result<std::string> parseGroupKey(std::string_view part);

inline constexpr std::string_view FingerprintPrefix = "src2:";
// The 64 hex digits of a fingerprint of the new form "src2:<hex>".
Result<std::string> FingerprintKeyPart(std::string_view fingerprint);
// "src2:" and a 64-digit key part.
Result<std::string> ParseFingerprintKeyPart(std::string_view part);

// what names the digest in the refusal ("a want's composition digest").
Status checkDigest(std::string_view digest, std::string_view what);
// A new-form fingerprint; what names it in the refusal ("a want's fingerprint").
Status checkFingerprint(std::string_view fingerprint, std::string_view what);

// A test level of a step ask's check job: "unit" or "integration".
Status checkLevel(std::string_view level);

Status checkAskID(std::string_view id);

// The languages a build seat serves, one each.
inline constexpr std::array<std::string_view, 3> AskLanguages = {"go", "node", "image"};
Status checkAskLanguage(std::string_view language);

// ---- keys ------------------------------------------------------------------

// node "." written module part; the module "node" is refused, since
// node ".node" is the node's own key.
Result<std::string> HaveKey(std::string_view node, std::string_view module);
// node ".node"
Result<std::string> HaveNodeKey(std::string_view node);

struct HaveKeyParts {
  std::string node;
  std::string module;  // empty for the node's own key
  bool isNode = false;
};
Result<HaveKeyParts> ParseHaveKey(std::string_view key);

// module "." fingerprint key part, the module a plain part.
Result<std::string> BuilderBuildKey(std::string_view module, std::string_view fingerprint);

struct ModuleFingerprint {
  std::string module;
  std::string fingerprint;  // the whole fingerprint, "src2:" and the hex
};
Result<ModuleFingerprint> ParseBuilderBuildKey(std::string_view key);

// "want." node "." written module part.
Result<std::string> WantKey(std::string_view node, std::string_view module);
// "want." node ".node"
Result<std::string> WantNodeKey(std::string_view node);
struct NodeModule {
  std::string node;
  std::string module;
};
// A want key of one module on one node; a node's own want key is refused.
Result<NodeModule> ParseWantKey(std::string_view key);

// "held." module "." fingerprint key part.
Result<std::string> HeldKey(std::string_view module, std::string_view fingerprint);

// node "." written module part, as a have key.
Result<std::string> PutKey(std::string_view node, std::string_view module);
// A put key; the node's own key is no put.
Result<NodeModule> ParsePutKey(std::string_view key);

// module "." fingerprint key part.
Result<std::string> ControllerGrantKey(std::string_view module, std::string_view fingerprint);

// group key part "." heads hash (12 lower-case hex digits).
Result<std::string> CheckerVerdictKey(std::string_view group, std::string_view heads);
Result<std::string> CompositionKey(std::string_view group, std::string_view heads);

// "req." id when module is empty, else module ".build." id. Checks nothing.
std::string BuildKey(std::string_view module, std::string_view buildID);

// A presence key of a node: the node itself; the node "part" is refused.
Result<std::string> PresenceNodeKey(std::string_view node);
// "part." part "." instance
Result<std::string> PresencePartKey(std::string_view part, std::string_view instance);
struct PresenceKeyParts {
  std::string node;  // set for a node's key
  std::string part;  // set with instance for a part's key
  std::string instance;
};
Result<PresenceKeyParts> ParsePresenceKey(std::string_view key);

}  // namespace vorl::sdk::delivery
