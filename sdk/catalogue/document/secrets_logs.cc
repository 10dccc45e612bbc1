// The document forms and queries of the logs and own secrets a manifest
// declares.
#include <optional>
#include <string>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/unknown_fields.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/model/members.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

using platform::fmt::Errorf;

namespace {

// A log's object form as read, where an absent max-mib differs from an
// explicit 0.
struct logForm {
  std::string name;
  // Stays empty when the key is missing or null, which is what lets ReadJson tell silence from a
  // written 0.
  std::optional<int64_t> maxMiB;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &logForm::name), json::Field("max-mib", &logForm::maxMiB));
  }
};

// Both limits only fill the message for an explicit 0. ReadJson does not hold other values against
// them, so -3 is read as it stands.
constexpr int64_t kLeastLogMiB = 1;
constexpr int64_t kMostLogMiB = 8192;

}  // namespace

Status LogDeclaration::ReadJson(const json::Value& v, LogDeclaration& out, json::DecodeCtx&) {
  if (v.IsString()) {
    out = LogDeclaration{std::string(v.AsString()), 0};
    return Ok();
  }
  // Whatever is not a string is read as the object form, null included, which gives an empty name.
  // A number fails here with the "either a name or" message.
  logForm form;
  if (Status st = json::ReadFields(v, form, json::Mode::Strict); !st) {
    return Fail(Errorf("a log is either a name or {name, max-mib}: %w", typedUnknown(st.error())));
  }
  // An empty optional never equals 0, so only a written 0 is refused. It has to be, because 0 in
  // MaxMiB stands for "no cap given" and WriteJson would drop it.
  if (form.maxMiB == 0) {
    return Fail(Errorf("log %q: max-mib is between %d and %d, not 0", form.name, kLeastLogMiB, kMostLogMiB));
  }
  out = LogDeclaration{std::move(form.name), form.maxMiB.value_or(0)};
  return Ok();
}

void LogDeclaration::WriteJson(json::Writer& w, const LogDeclaration& log) {
  // The bare name loses nothing here, as ReadJson turns it back into MaxMiB 0.
  if (log.MaxMiB == 0) return w.String(log.Name);
  json::EncodeFields(w, log);
}

Status OwnSecrets::ReadJson(const json::Value& v, OwnSecrets& out, json::DecodeCtx&) {
  // Entries are gathered in a local and moved into out at the end, so a failure leaves out
  // untouched and a success drops whatever it held before.
  OwnSecrets read;
  if (!v.IsNull() && !v.IsObject()) {
    // The mismatch is recorded in a context of its own and returned at once as this call's error,
    // leaving the caller's context alone. Null gets past the check and reads as no entries.
    json::DecodeCtx alone;
    alone.Mismatch(v, "map[string]json.RawMessage");
    return Fail(*alone.SoftError());
  }
  for (json::Member m : v.Members()) {
    OwnSecret secret;
    // A null entry is kept, with an empty path, rather than skipped.
    if (m.value.IsString() || m.value.IsNull()) {
      secret.Path.assign(m.value.AsString());
    } else if (Status st = json::ReadFields(m.value, secret, json::Mode::Strict); !st) {
      return Fail(Errorf(R"(own-secrets.%s: a path, or {"path", "taken", "issued-by", "prompt", "owner"}: %w)", m.key,
                         typedUnknown(st.error())));
    }
    // A name that comes up again replaces the earlier entry.
    read.Entries.insert_or_assign(std::string(m.key), std::move(secret));
  }
  out = std::move(read);
  return Ok();
}

void OwnSecrets::WriteJson(json::Writer& w, const OwnSecrets& secrets) {
  w.BeginObject();
  for (const auto& [name, secret] : secrets.Entries) {
    w.Key(name);
    if (secret.PathOnly())
      w.String(secret.Path);
    else
      json::EncodeFields(w, secret);
  }
  w.EndObject();
}

OwnSecrets OwnSecrets::Plain() const {
  OwnSecrets plain;
  for (const auto& [name, secret] : Entries) {
    // Entries are visited in key order, so each one kept belongs at the end, which makes the end
    // the right hint.
    if (!IsFamily(name)) plain.Entries.emplace_hint(plain.Entries.end(), name, secret);
  }
  return plain;
}

Texts OwnSecrets::Families() const {
  Texts families;
  for (const auto& entry : Entries) {
    if (IsFamily(entry.first)) families.push_back(entry.first);
  }
  return families;
}

std::map<std::string, std::string> OwnSecrets::Paths() const {
  std::map<std::string, std::string> paths;
  for (const auto& [name, secret] : Entries) paths.emplace_hint(paths.end(), name, secret.Path);
  return paths;
}

// An exact plain entry wins; otherwise the family with the longest matching name answers. The
// second part of the result is that family's name, or empty for a plain entry.
std::optional<FoundSecret> OwnSecrets::Lookup(std::string_view name) const {
  if (!IsFamily(name)) {
    if (auto it = Entries.find(name); it != Entries.end()) return FoundSecret{it->second, ""};
  }
  const Regex& memberRest = vocabulary().memberRest;
  const std::pair<const std::string, OwnSecret>* best = nullptr;
  for (const auto& entry : Entries) {
    if (!IsFamily(entry.first)) continue;
    std::string_view prefix = FamilyPrefix(entry.first);
    if (!name.starts_with(prefix) || !memberRest.FullMatch(name.substr(prefix.size()))) continue;
    // Two different families of equal length cannot both match one name, since their prefixes
    // would have to be the same, so no tie arises.
    if (best == nullptr || entry.first.size() > best->first.size()) best = &entry;
  }
  if (best == nullptr) return std::nullopt;
  FoundSecret found{best->second, best->first};
  if (size_t star = found.Secret.Path.find('*'); star != std::string::npos) {
    found.Secret.Path.replace(star, 1, name.substr(FamilyPrefix(best->first).size()));
  }
  return found;
}

}  // namespace vorl::sdk::catalogue
