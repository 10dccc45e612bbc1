// What the assigner wants a node to run: the want of one module on one node,
// a node's own want, and the record of a version held because it failed.
// All three are kept in the wants bucket (WantKey, WantNodeKey, HeldKey).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"

namespace vorl::sdk::delivery {

// The rules that may hold a want back; a held-back want names exactly one.
inline constexpr int64_t RuleBuildDone = 1;  // the build at the fingerprint is not done
inline constexpr int64_t RuleNotHeld = 2;    // the version is held
inline constexpr int64_t RuleCanary = 3;     // no node online, or the canary does not run it healthy yet
inline constexpr int64_t RuleStep = 4;       // valid in records; the assigner never produces it
inline constexpr int64_t RuleProviders = 5;  // no provider of a required provision runs healthy
inline constexpr int64_t RuleGrant = 6;      // no credential issued for the version, or none on the node
inline constexpr int64_t RuleComposed = 7;   // the controller has not composed it for the node

// A rule from 1 to 7; what names the holder in the refusal.
Status checkRule(int64_t rule, std::string_view what);

struct Want {
  int64_t V = 0;
  std::string FP;        // the fingerprint the node is to run, "src2:"
  std::string Composed;  // digest of the one composition the want allows
  bool Removed = false;  // the module is no longer wanted on the node
  std::string Newest;    // the newest fingerprint, when the want is held back from it
  int64_t Rule = 0;      // the rule holding the want back from Newest
  std::string Backup;    // the operator's answer about a failed backup: "again" or "skip"
  std::string Words;
  bool Put = false;   // the want comes from an operator's put
  bool Hold = false;  // the put holds the node at this version

  bool operator==(const Want&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(
        json::Field("v", &Want::V), json::Field("fp", &Want::FP, json::OmitEmpty),
        json::Field("composed", &Want::Composed, json::OmitEmpty),
        json::Field("removed", &Want::Removed, json::OmitEmpty), json::Field("newest", &Want::Newest, json::OmitEmpty),
        json::Field("rule", &Want::Rule, json::OmitEmpty), json::Field("backup", &Want::Backup, json::OmitEmpty),
        json::Field("words", &Want::Words, json::OmitEmpty), json::Field("put", &Want::Put, json::OmitEmpty),
        json::Field("hold", &Want::Hold, json::OmitEmpty));
  }
};

Status checkWant(const Want& want);
Result<std::string> EncodeWant(const Want& want);
Result<Want> DecodeWant(std::string_view bytes);
// Every field equal, "v" included.
bool SameWant(const Want& a, const Want& b);

// The composition a node is to run for itself. Read strictly: a key it
// does not know is refused.
struct NodeWant {
  int64_t V = 0;
  std::string Composed;  // the digest, always written
  std::string Words;

  bool operator==(const NodeWant&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &NodeWant::V), json::Field("composed", &NodeWant::Composed),
                        json::Field("words", &NodeWant::Words, json::OmitEmpty));
  }
};

Result<std::string> EncodeNodeWant(const NodeWant& want);
Result<NodeWant> DecodeNodeWant(std::string_view bytes);

// A version the assigner holds because it failed; the module and the
// fingerprint are only in the key.
struct Held {
  int64_t V = 0;
  std::string Node;  // where it failed, a plain part
  std::string Words;

  bool operator==(const Held&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &Held::V), json::Field("node", &Held::Node),
                        json::Field("words", &Held::Words, json::OmitEmpty));
  }
};

Status checkHeld(const Held& held);
Result<std::string> EncodeHeld(const Held& held);
Result<Held> DecodeHeld(std::string_view bytes);

}  // namespace vorl::sdk::delivery
