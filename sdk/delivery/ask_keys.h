// Keys of the operator asks of the delivery modules: what an ask is about,
// which kinds need proof of who answered, and the id each asking of a key
// gets.
//
//   merge.<group key part>.<heads hash>
//   hold.<module>.<fingerprint hex>
//   restore.<node>.<module>.<fingerprint hex>
//   backup.<node>.<written module>.<fingerprint hex>
//   record.<node>.<written module>.<digest hex>
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorl::sdk::delivery {

inline constexpr std::string_view AskKindMerge = "merge";
inline constexpr std::string_view AskKindHold = "hold";
inline constexpr std::string_view AskKindRestore = "restore";
inline constexpr std::string_view AskKindBackup = "backup";
inline constexpr std::string_view AskKindRecord = "record";

// An ask key read back. Fields a kind does not use stay empty: a merge key
// sets Group and Hash; hold sets Module and FP; restore and backup set Node,
// Module and FP; record sets Node, Module and Composed.
struct AskKey {
  std::string Kind;
  std::string Group;  // unescaped
  std::string Hash;   // the heads hash
  std::string Node;
  std::string Module;    // plain, unescaped
  std::string FP;        // the whole fingerprint, "src2:" and the hex
  std::string Composed;  // the whole digest, "sha256:" and the hex

  bool operator==(const AskKey&) const = default;
};

Result<std::string> HoldAskKey(std::string_view module, std::string_view fingerprint);
Result<std::string> RestoreAskKey(std::string_view node, std::string_view module, std::string_view fingerprint);
Result<std::string> BackupAskKey(std::string_view node, std::string_view module, std::string_view fingerprint);
Result<std::string> RecordAskKey(std::string_view node, std::string_view module, std::string_view composed);

// A merge ask key: Kind "merge", Group and Hash.
Result<AskKey> ParseAskKey(std::string_view key);
// An ask key of any kind. A fault of the key is wrapped in
// "delivery: <key> is not an ask key: <cause>", so the cause stays testable.
Result<AskKey> ParseAnyAskKey(std::string_view key);

// Whether an answer to an ask of this kind counts only with proof of who
// gave it: true for merge asks alone; an unknown kind is an error.
Result<bool> AskNeedsProof(std::string_view kind);

// The id of an ask kept under key: a readable form of the key (at most 51
// bytes of letters, digits, "-" and "_"), "-", and 12 hex digits of the
// key's SHA-256 sum, so long keys with a common start stay apart.
std::string AskID(std::string_view key);
// The id of the asking-th asking of key; 0 and 1 both mean the first.
std::string AskingID(std::string_view key, int64_t asking);

}  // namespace vorl::sdk::delivery
