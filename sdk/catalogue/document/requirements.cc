/*
 * Reads the manifest members that say what a module needs of others, and answers questions over a
 * manifest already read. The readers turn JSON into names, optional marks and bucket shares, and
 * return the first fault with its place. Both ways of writing shares, inside a "requires" entry or
 * as a member of their own, pass through checkBucketShares. The queries combine requirements,
 * contributions and secret maps without changing the manifest.
 */
#include "sdk/catalogue/document/requirements.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <set>
#include <utility>

#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"
#include "platform/json/value.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

using platform::fmt::Errorf;
using platform::fmt::Sprintf;

namespace {

// The object form of one "requires" entry; it exists only while reading.
struct requirementForm {
  std::string name;
  bool optional = false;
  std::vector<BucketShare> shares;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &requirementForm::name),
                        json::Field("optional", &requirementForm::optional, json::OmitEmpty),
                        json::Field("shares", &requirementForm::shares, json::OmitEmpty));
  }
};

constexpr std::string_view kSharedRequirement = "s3-bucket";

// The JSON reader's error for a value that is not the list a member must be.
Error notAList(const json::Value& v) {
  // A decoding context of its own records the mismatch, so the message has the same form as one
  // from the decoder itself.
  json::DecodeCtx alone;
  alone.Mismatch(v, "[]json.RawMessage");
  return *alone.SoftError();
}

bool contains(const Texts& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

template <class Map>
bool hasKey(const Map& map, std::string_view key) {
  return map.find(std::string(key)) != map.end();
}

}  // namespace

constexpr std::string_view kRequiresList = "requires: a list of names, or of {name, optional}: %w";

Result<ReadRequirements> readRequires(std::string_view raw) {
  Result<json::Document> doc = json::ParseWholeView(raw);
  if (!doc) return Fail(Errorf(kRequiresList, doc.error()));
  return readRequires(doc->Root());
}

Result<ReadRequirements> readRequires(const json::Value& list) {
  ReadRequirements read;
  // A null member reads as an empty list, not as a fault.
  if (list.IsNull()) return read;
  if (!list.IsArray()) return Fail(Errorf(kRequiresList, notAList(list)));
  read.Names.reserve(list.Size());
  int i = 0;
  for (const json::Value& entry : list.Items()) {
    // A null entry becomes the empty name and keeps its place in the list. It is not refused here,
    // unlike an object without a name.
    if (entry.IsString() || entry.IsNull()) {
      read.Names.emplace_back(entry.AsString());
      ++i;
      continue;
    }
    requirementForm form;
    // Strict reading refuses unknown members, also inside the shares, so a misspelled "optional"
    // cannot quietly turn into a hard requirement.
    if (Status st = json::ReadFields(entry, form, json::Mode::Strict); !st) {
      return Fail(Errorf("requires[%d]: a name, or {name, optional} (dalme/hq ADR 0330): %w", i, st.error()));
    }
    // Trimming serves this test only; the name is stored as written, so " b " keeps its spaces.
    if (platform::fmt::TrimSpace(form.name).empty()) {
      return Fail(Sprintf("requires[%d] names no requirement: {name, optional}", i));
    }
    read.Names.push_back(form.name);
    if (Status st = checkBucketShares(form.name, form.shares); !st) {
      return Fail(Errorf("requires[%d]: %w", i, st.error()));
    }
    // Only a true mark is recorded, and a later entry of the same name without it does not take it
    // back.
    if (form.optional) read.Optional[form.name] = true;
    // The name is moved from here, so this must stay its last use. Shares of a repeated name
    // replace the earlier ones; they are not merged.
    if (!form.shares.empty()) read.Shares.insert_or_assign(std::move(form.name), std::move(form.shares));
    ++i;
  }
  return read;
}

Result<std::map<std::string, bool>> readOptionalRequires(std::string_view raw) {
  Texts names;
  if (Status st = json::Unmarshal(raw, names); !st) {
    return Fail(Errorf("%s: a list of the names in `requires` that are optional: %w", "optional-requires", st.error()));
  }
  std::map<std::string, bool> optional;
  for (std::string& name : names) optional.insert_or_assign(std::move(name), true);
  return optional;
}

Result<BucketShares> readRequireShares(std::string_view raw) {
  BucketShares shares;
  if (Status st = json::Unmarshal(raw, shares); !st) {
    return Fail(Errorf("%s: an object of requirement to a list of {to, methods}: %w", "requires-shares", st.error()));
  }
  // The map is walked in bytewise order of the requirement, so with several faults the first by
  // name is returned, not the first in the text.
  for (const auto& [requirement, list] : shares) VORL_RETURN_IF_ERROR(checkBucketShares(requirement, list));
  return shares;
}

// Empty shares pass for any requirement, which lets readRequires call this for every object entry.
// Within one share the order is fixed: the form of its target, then a repeated target, then the
// methods, so a share with several faults reports the earliest of these.
Status checkBucketShares(std::string_view requirement, const std::vector<BucketShare>& shares) {
  if (shares.empty()) return Ok();
  if (requirement != kSharedRequirement) {
    return Fail(
        Sprintf("requires %s: `shares` is allowed on %s only (dalme/hq ADR 0468 §8)", requirement, kSharedRequirement));
  }
  const Regex& target = vocabulary().shareTarget;
  // The set holds views into the caller's shares, which stay unchanged during the loop.
  std::set<std::string_view> seen;
  for (size_t i = 0; i < shares.size(); ++i) {
    const BucketShare& share = shares[i];
    std::string where = Sprintf("requires %s: shares[%d] (to %q)", requirement, i, share.To);
    if (!target.FullMatch(share.To)) {
      return Fail(Sprintf("%s: `to` is a module name or seat:<seat name> (dalme/hq ADR 0468 §8)", where));
    }
    if (!seen.insert(share.To).second) {
      return Fail(Sprintf("%s: a second entry for the same `to` (dalme/hq ADR 0468 §8)", where));
    }
    // An absent list and an empty one are the same fault; testing for absence first also keeps the
    // dereference valid.
    if (!share.Methods || share.Methods->empty()) {
      return Fail(Sprintf("%s: `methods` is empty; name get, put or both (dalme/hq ADR 0468 §8)", where));
    }
    bool get = false;
    bool put = false;
    for (const std::string& method : *share.Methods) {
      // Points at the flag of the method named, so one test finds repeats of either. For get, put,
      // get the third step finds the get flag already set and fails.
      bool* named = method == "get" ? &get : method == "put" ? &put : nullptr;
      if (named == nullptr) {
        return Fail(Sprintf("%s: method %q is not get or put (dalme/hq ADR 0468 §8)", where, method));
      }
      if (*named) return Fail(Sprintf("%s: method %q twice (dalme/hq ADR 0468 §8)", where, method));
      *named = true;
    }
  }
  return Ok();
}

// A name mapped to false counts as not optional, the same as a name that is absent.
bool IsOptional(const Manifest& m, std::string_view requirement) {
  auto it = m.OptionalRequires.find(std::string(requirement));
  return it != m.OptionalRequires.end() && it->second;
}

Texts optionalRequiresList(const Manifest& m) {
  Texts names;
  for (const auto& [name, optional] : m.OptionalRequires) {
    if (optional) names.push_back(name);
  }
  return names;
}

// With Requires b, a, b and contributions to c and a, and in the many form to d and c, the answer
// is a, b, b, c, d. The repeat in Requires stays, while a is not added again and c is added once.
Texts Wants(const Manifest& m) {
  // The requirements are sorted first so that each provision contributed to
  // is looked up in them by halving; the keys of one contribution map are
  // unique, so only a key of both maps can repeat.
  Texts wants = m.Requires;
  wants.reserve(wants.size() + m.Contributes.size() + m.ContributesMany.size());
  std::sort(wants.begin(), wants.end());
  const auto required = static_cast<std::ptrdiff_t>(wants.size());
  auto isRequired = [&wants, required](const std::string& provision) {
    // Only the sorted front part is searched. Names appended by the loops below lie behind it in
    // no overall order, and a search over the whole list would break the precondition of
    // binary_search.
    return std::binary_search(wants.begin(), wants.begin() + required, provision);
  };
  for (const auto& entry : m.Contributes) {
    if (!isRequired(entry.first)) wants.push_back(entry.first);
  }
  for (const auto& entry : m.ContributesMany) {
    if (!isRequired(entry.first) && !m.Contributes.contains(entry.first)) wants.push_back(entry.first);
  }
  std::sort(wants.begin(), wants.end());
  return wants;
}

// Contributing to a provision wants it just as requiring it does, so a name found only in a
// contribution map is hard unless marked optional. An optional mark alone does not make a name
// wanted.
bool wantsHard(const Manifest& m, std::string_view requirement) {
  bool wanted =
      contains(m.Requires, requirement) || hasKey(m.Contributes, requirement) || hasKey(m.ContributesMany, requirement);
  return wanted && !IsOptional(m, requirement);
}

std::vector<SecretFile> SecretFiles(const Manifest& m, std::string_view requirement) {
  std::string key(requirement);
  // The single form hides the other one entirely: its file is returned alone, with an empty local
  // name, even if SecretsMany holds the same requirement.
  if (auto single = m.Secrets.find(key); single != m.Secrets.end()) return {SecretFile{"", single->second}};
  std::vector<SecretFile> files;
  if (auto many = m.SecretsMany.find(key); many != m.SecretsMany.end()) {
    files.reserve(many->second.size());
    for (const auto& [local, path] : many->second) files.push_back(SecretFile{local, path});
  }
  return files;
}

Texts SecretRequirements(const Manifest& m) {
  Texts names;
  names.reserve(m.Secrets.size() + m.SecretsMany.size());
  auto single = m.Secrets.begin();
  auto many = m.SecretsMany.begin();
  // Both maps are sorted: merge their keys, taking a key both hold once.
  while (single != m.Secrets.end() || many != m.SecretsMany.end()) {
    // The smaller key goes first, and an exhausted side yields to the other. With db, mail on one
    // side and bucket, db on the other, the steps give bucket, db (both sides advance), mail.
    if (many == m.SecretsMany.end() || (single != m.Secrets.end() && single->first < many->first)) {
      names.push_back((single++)->first);
    } else if (single == m.Secrets.end() || many->first < single->first) {
      names.push_back((many++)->first);
    } else {
      names.push_back(single->first);
      ++single;
      ++many;
    }
  }
  return names;
}

// The requirement's own name is in the answer even when the manifest has no secret for it. Local
// names come from SecretsMany alone.
Texts secretNamesOf(const Manifest& m, std::string_view requirement) {
  Texts names{std::string(requirement)};
  if (auto many = m.SecretsMany.find(std::string(requirement)); many != m.SecretsMany.end()) {
    for (const auto& entry : many->second) names.push_back(entry.first);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vorl::sdk::catalogue
