// What a module needs of other modules: its requirements, hard or optional,
// the parties that share its bucket, and the files that hold a requirement's
// credential. The readers take the raw text of one manifest member and stop
// at the first fault; the queries answer over a manifest that was read.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/value.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

using BucketShares = std::map<std::string, std::vector<BucketShare>>;

// What "requires" holds: the names in the order written (repeats kept), the
// names marked optional, and the shares named by the object entries.
struct ReadRequirements {
  Texts Names;
  std::map<std::string, bool> Optional;
  BucketShares Shares;
};

// Reads "requires": a list whose entries are names or {name, optional,
// shares}.
Result<ReadRequirements> readRequires(std::string_view raw);
// The same over the member's parsed value.
Result<ReadRequirements> readRequires(const platform::json::Value& list);
// Reads "optional-requires": a list of names, each mapped to true.
Result<std::map<std::string, bool>> readOptionalRequires(std::string_view raw);
// Reads "requires-shares": requirement to a list of {to, methods}, each list
// checked.
Result<BucketShares> readRequireShares(std::string_view raw);
// Whether the shares of one requirement are sound; the first fault found.
Status checkBucketShares(std::string_view requirement, const std::vector<BucketShare>& shares);

// Whether the requirement is marked optional.
bool IsOptional(const Manifest& m, std::string_view requirement);
// The requirements marked optional, sorted bytewise.
Texts optionalRequiresList(const Manifest& m);
// What the module wants: every requirement (repeats kept) and every other
// provision it contributes to, sorted bytewise.
Texts Wants(const Manifest& m);
// Whether the module wants the requirement and it is not optional.
bool wantsHard(const Manifest& m, std::string_view requirement);

// One file of a requirement's credential.
struct SecretFile {
  // The local name; empty for the single-file form.
  std::string Local;
  std::string Path;
  bool operator==(const SecretFile&) const = default;
};

// The files that hold the requirement's credential: its single file when
// the single-file form names it, else one file per local name, sorted by
// local name.
std::vector<SecretFile> SecretFiles(const Manifest& m, std::string_view requirement);
// The requirements that have secret files, each once, sorted bytewise.
Texts SecretRequirements(const Manifest& m);
// The names under which a file may quote the requirement's credential: the
// requirement and its local names, sorted bytewise.
Texts secretNamesOf(const Manifest& m, std::string_view requirement);

}  // namespace vorl::sdk::catalogue
