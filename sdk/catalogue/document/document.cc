#include "sdk/catalogue/document/document.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"
#include "platform/json/exact_keys.h"
#include "platform/json/writer.h"
#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/document/requirements.h"
#include "sdk/catalogue/document/settings_form.h"
#include "sdk/catalogue/document/unknown_fields.h"
#include "sdk/catalogue/model/fields.h"

namespace vorl::sdk::catalogue {

using platform::fmt::Errorf;
using platform::fmt::Sprintf;

namespace {

// The reader's own lookups; each matches its key exactly.
constexpr std::string_view kSettings = "settings";
constexpr std::string_view kConfig = "config";
constexpr std::string_view kConsumes = "consumes";
constexpr std::string_view kSecrets = "secrets";
constexpr std::string_view kContributes = "contributes";
constexpr std::string_view kRequires = "requires";
constexpr std::string_view kRequiresShares = "requires-shares";
constexpr std::string_view kOptionalRequires = "optional-requires";
constexpr std::string_view kModule = "module";
constexpr std::string_view kVersion = "version";

constexpr std::string_view kSharedRequirement = "s3-bucket";

// One member of an object as a map of key to raw member sees it.
struct Entry {
  std::string_view key;
  const json::Value* value;
  uint64_t prefix;
};

Entry entryOf(std::string_view key, const json::Value* value) { return Entry{key, value, json::OrderedKeyHead(key)}; }

// Bytewise key order: below zero when a's key comes first.
int compareKeys(const Entry& a, const Entry& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
  return a.key.compare(b.key);
}

// A list of entries held in place up to a size most objects stay under,
// so that listing an object's members takes no allocation. Its capacity is
// fixed when it is made.
class EntryList {
 public:
  explicit EntryList(size_t capacity) {
    if (capacity > kInline) {
      heap_ = std::make_unique<Entry[]>(capacity);
      data_ = heap_.get();
    }
  }
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;

  Entry* begin() { return data_; }
  Entry* end() { return data_ + size_; }
  const Entry* begin() const { return data_; }
  const Entry* end() const { return data_ + size_; }

  void PushBack(const Entry& e) { data_[size_++] = e; }
  void Insert(Entry* at, const Entry& e) {
    std::move_backward(at, end(), end() + 1);
    *at = e;
    ++size_;
  }
  void Erase(Entry* at) {
    std::move(at + 1, end(), at);
    --size_;
  }
  void EraseFrom(Entry* at) { size_ = static_cast<size_t>(at - data_); }

 private:
  static constexpr size_t kInline = 48;
  // Left unset until filled: most objects use few of the places.
  union Slots {
    Slots() {}
    Entry items[kInline];
  } inline_;
  std::unique_ptr<Entry[]> heap_;
  Entry* data_ = inline_.items;
  size_t size_ = 0;
};

// Fills entries (of room for the object's size) with an object's members
// once each, the last of duplicate keys winning, in bytewise key order: the
// members as an object decoded into a map holds them. Empty for null (which
// decodes as an object without keys).
void lastOfEachKey(const json::Value& object, EntryList& entries) {
  for (json::Member m : object.Members()) entries.PushBack(entryOf(m.key, &m.value));
  // Equal keys keep their order in the text (their values lie in it in
  // order), so that the last of each run is the one that came last.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    int c = compareKeys(a, b);
    return c < 0 || (c == 0 && a.value < b.value);
  });
  Entry* out = entries.begin();
  for (Entry* it = entries.begin(); it != entries.end(); ++it) {
    Entry* next = it + 1;
    if (next != entries.end() && compareKeys(*next, *it) == 0) continue;
    *out++ = *it;
  }
  entries.EraseFrom(out);
}

// Calls visit on each entry of lastOfEachKey(object) in its order until one
// fails. Members already in rising key order, each key once, are visited as
// they stand, without a list made and sorted.
template <class Visit>
Status eachLastOfKey(const json::Value& object, Visit visit) {
  if (json::KeysRise(object)) {
    for (json::Member m : object.Members()) VORL_RETURN_IF_ERROR(visit(Entry{m.key, &m.value, 0}));
    return Ok();
  }
  EntryList entries(object.Size());
  lastOfEachKey(object, entries);
  for (const Entry& e : entries) VORL_RETURN_IF_ERROR(visit(e));
  return Ok();
}

// Whether an object has members and the last of each key is an object
// (what its members as a map hold), without sorting them: a member that is
// no object counts only when no later member has its key.
bool lastAreObjects(const json::Value& object) {
  if (object.Size() == 0) return false;
  const auto end = object.Members().end();
  for (auto it = object.Members().begin(); it != end; ++it) {
    json::Member m = *it;
    if (m.value.IsObject()) continue;
    bool replaced = false;
    for (auto later = ++json::Value::MemberIterator(it); later != end && !replaced; ++later) {
      replaced = (*later).key == m.key;
    }
    if (!replaced) return false;
  }
  return true;
}

// The JSON reader's error for a value that is not the object a member must
// be.
Error notAnObject(const json::Value& v) {
  json::DecodeCtx alone;
  alone.Mismatch(v, "map[string]json.RawMessage");
  return *alone.SoftError();
}

// The keys a manifest's top level holds when the reader knows every one:
// the record's fields and the members the reader reads itself, in bytewise
// order, so that a member's place in this list is its place in key order.
constexpr std::string_view kReaderOnly[] = {kConfig, kRequiresShares, kOptionalRequires};
using ManifestTable = json::FieldTable<Manifest>;
constexpr auto kTopSorted = [] {
  std::array<std::string_view, ManifestTable::kCount + std::size(kReaderOnly)> all{};
  size_t n = 0;
  for (std::string_view k : ManifestTable::kKeys) all[n++] = k;
  for (std::string_view k : kReaderOnly) all[n++] = k;
  std::sort(all.begin(), all.end());
  return all;
}();
constexpr size_t kTopCount = [] {
  auto all = kTopSorted;
  return static_cast<size_t>(std::unique(all.begin(), all.end()) - all.begin());
}();
constexpr std::array<std::string_view, kTopCount> kTopKeys = [] {
  std::array<std::string_view, kTopCount> keys{};
  auto all = kTopSorted;
  std::copy(all.begin(), std::unique(all.begin(), all.end()), keys.begin());
  return keys;
}();
// One bit a key.
static_assert(kTopCount <= 64);
using TopIndex = json::ExactKeys<kTopKeys>;
// The record's field of each key, -1 for the reader's own.
constexpr std::array<int, kTopCount> kTopField = [] {
  std::array<int, kTopCount> field{};
  for (size_t r = 0; r < kTopCount; ++r) {
    field[r] = -1;
    for (size_t i = 0; i < ManifestTable::kCount; ++i) {
      if (ManifestTable::kKeys[i] == kTopKeys[r]) field[r] = static_cast<int>(i);
    }
  }
  return field;
}();

// A top-level key the reader looks up itself, with its place among the
// known keys.
struct TopKey {
  std::string_view key;
  int rank;
  consteval TopKey(std::string_view k) : key(k), rank(-1) {  // NOLINT: converts the named keys
    for (size_t r = 0; r < kTopCount; ++r) {
      if (kTopKeys[r] == k) rank = static_cast<int>(r);
    }
    if (rank < 0) throw "not a known top-level key";
  }
};

// The top-level members left for the keyed members' decode, in key order,
// the last of duplicate keys winning. A document whose keys are all known
// (nearly every one) has its members placed by key, without a sort or a
// search; any other is listed and sorted.
class TopMembers {
 public:
  explicit TopMembers(const json::Value& root) {
    for (json::Member m : root.Members()) {
      const int r = TopIndex::Find(m.key);
      if (r < 0) {
        // Room for one member more than the root has: one may be added.
        listed_ = std::make_unique<EntryList>(root.Size() + 1);
        lastOfEachKey(root, *listed_);
        return;
      }
      placed_[static_cast<size_t>(r)] = &m.value;
      present_ |= uint64_t{1} << r;
    }
  }

  const json::Value* Find(TopKey k) const {
    if (!listed_) return (present_ >> k.rank) & 1 ? placed_[static_cast<size_t>(k.rank)] : nullptr;
    const Entry* it = lookup(k.key);
    return it != listed_->end() && it->key == k.key ? it->value : nullptr;
  }
  void Remove(TopKey k) {
    if (!listed_) {
      present_ &= ~(uint64_t{1} << k.rank);
      return;
    }
    Entry* it = lookup(k.key);
    if (it != listed_->end() && it->key == k.key) listed_->Erase(it);
  }
  // Sets the member of k (which must be absent) to value.
  void Add(TopKey k, const json::Value* value) {
    if (!listed_) {
      placed_[static_cast<size_t>(k.rank)] = value;
      present_ |= uint64_t{1} << k.rank;
      return;
    }
    listed_->Insert(lookup(k.key), entryOf(k.key, value));
  }

  // Calls visit(key, value, field) on each member in key order until one
  // fails; field is the record's field of the key (-1 for none).
  template <class Visit>
  Status Each(Visit visit) const {
    if (!listed_) {
      for (uint64_t left = present_; left != 0; left &= left - 1) {
        const auto r = static_cast<size_t>(std::countr_zero(left));
        const int field = kTopField[r] >= 0 ? kTopField[r] : ManifestTable::Find(kTopKeys[r]);
        VORL_RETURN_IF_ERROR(visit(kTopKeys[r], *placed_[r], field));
      }
      return Ok();
    }
    for (const Entry& e : *listed_) VORL_RETURN_IF_ERROR(visit(e.key, *e.value, ManifestTable::Find(e.key)));
    return Ok();
  }

 private:
  template <class It>
  static It lookupIn(It begin, It end, std::string_view key) {
    const Entry wanted = entryOf(key, nullptr);
    return std::lower_bound(begin, end, wanted, [](const Entry& e, const Entry& k) { return compareKeys(e, k) < 0; });
  }
  const Entry* lookup(std::string_view key) const { return lookupIn(listed_->begin(), listed_->end(), key); }
  Entry* lookup(std::string_view key) { return lookupIn(listed_->begin(), listed_->end(), key); }

  // Placed by key: the members present, one bit a key of kTopKeys.
  uint64_t present_ = 0;
  std::array<const json::Value*, kTopCount> placed_;
  // Listed and sorted, for a document with a key the reader does not know.
  std::unique_ptr<EntryList> listed_;
};

// What the reader gathers from the members it reads itself.
struct Gathered {
  ConfigForms forms;
  std::map<std::string, std::string> secrets;
  std::map<std::string, std::map<std::string, std::string>> secretsMany;
  std::map<std::string, Values> contributes;
  std::map<std::string, std::map<std::string, Values>> contributesMany;
  // The names of "requires", which stand for the member in the keyed decode.
  std::optional<Texts> names;
  // Whether the keyed decode moved the names into the record.
  bool namesTaken = false;
  std::map<std::string, bool> optional;
  BucketShares shares;
};

void settingsForms(TopMembers& top, ConfigForms& forms) {
  const json::Value* settings = top.Find(kSettings);
  if (settings != nullptr && !settings->IsNull()) forms.Settings.emplace_back(kSettingsMemberMark);
  const json::Value* config = top.Find(kConfig);
  if (config == nullptr) return;
  if (!config->IsNull()) forms.Config.emplace_back(kConfigMemberMark);
  top.Remove(kConfig);
  // Where both stand, "settings" is read and the marks of both forms are
  // left for the form check to refuse.
  if (settings == nullptr) top.Add(kSettings, config);
}

Status readSecrets(TopMembers& top, Gathered& g) {
  const json::Value* secrets = top.Find(kSecrets);
  if (secrets == nullptr || secrets->IsNull()) return Ok();
  if (!secrets->IsObject()) {
    return Fail(
        Errorf("secrets: an object of requirement to path, or to {local name: path}: %w", notAnObject(*secrets)));
  }
  // The keys come in rising order, so each goes in at the end.
  VORL_RETURN_IF_ERROR(eachLastOfKey(*secrets, [&g](const Entry& e) -> Status {
    std::string requirement(e.key);
    if (e.value->IsString()) {
      g.secrets.insert_or_assign(g.secrets.end(), std::move(requirement), std::string(e.value->AsString()));
    } else if (e.value->IsObject()) {
      std::map<std::string, std::string> paths;
      if (Status st = json::DecodeValue(*e.value, paths); !st) {
        return Fail(Errorf("secrets.%s: an object of local name to path: %w", requirement, st.error()));
      }
      g.secretsMany.insert_or_assign(g.secretsMany.end(), std::move(requirement), std::move(paths));
    } else {
      return Fail(
          Sprintf("secrets.%s: a path, or an object of local name to path, not %s", requirement, e.value->Raw()));
    }
    return Ok();
  }));
  top.Remove(kSecrets);
  return Ok();
}

Status readContributes(TopMembers& top, Gathered& g) {
  const json::Value* contributes = top.Find(kContributes);
  if (contributes == nullptr || contributes->IsNull()) return Ok();
  if (!contributes->IsObject()) {
    return Fail(Errorf("contributes: an object of requirement to values, or to {local name: values}: %w",
                       notAnObject(*contributes)));
  }
  VORL_RETURN_IF_ERROR(eachLastOfKey(*contributes, [&g](const Entry& e) -> Status {
    std::string requirement(e.key);
    if (!e.value->IsObject() && !e.value->IsNull()) {
      return Fail(Errorf("contributes.%s: an object of values, or of local name to values: %w", requirement,
                         notAnObject(*e.value)));
    }
    if (lastAreObjects(*e.value)) {
      std::map<std::string, Values> byLocal;
      if (Status st = json::DecodeValue(*e.value, byLocal); !st) {
        return Fail(Errorf("contributes.%s: an object of local name to values: %w", requirement, st.error()));
      }
      g.contributesMany.insert_or_assign(g.contributesMany.end(), std::move(requirement), std::move(byLocal));
    } else {
      Values values;
      if (Status st = json::DecodeValue(*e.value, values); !st) {
        return Fail(Errorf("contributes.%s: an object of values: %w", requirement, st.error()));
      }
      g.contributes.insert_or_assign(g.contributes.end(), std::move(requirement), std::move(values));
    }
    return Ok();
  }));
  top.Remove(kContributes);
  return Ok();
}

Status readRequirementMarks(TopMembers& top, Gathered& g) {
  if (const json::Value* names = top.Find(kRequires); names != nullptr && !names->IsNull()) {
    VORL_ASSIGN_OR_RETURN(ReadRequirements read, readRequires(*names));
    g.names = std::move(read.Names);
    g.optional = std::move(read.Optional);
    g.shares = std::move(read.Shares);
  }
  if (const json::Value* shares = top.Find(kRequiresShares); shares != nullptr) {
    if (!shares->IsNull()) {
      VORL_ASSIGN_OR_RETURN(BucketShares read, readRequireShares(shares->Raw()));
      for (auto& [requirement, list] : read) g.shares.insert_or_assign(requirement, std::move(list));
    }
    top.Remove(kRequiresShares);
  }
  if (const json::Value* optional = top.Find(kOptionalRequires); optional != nullptr) {
    if (!optional->IsNull()) {
      VORL_ASSIGN_OR_RETURN(auto read, readOptionalRequires(optional->Raw()));
      for (auto& [name, marked] : read) g.optional.insert_or_assign(name, marked);
    }
    top.Remove(kOptionalRequires);
  }
  return Ok();
}

// The keyed members read strictly from what is left, each through its own
// reader, in key order as from the object of raw members: the first unknown
// key or wrong type is the one reported, unless a member's reader fails
// outright.
Status decodeKeyed(const TopMembers& top, Gathered& g, Manifest& out) {
  json::DecodeCtx ctx(json::Mode::Strict);
  Status hard = top.Each([&](std::string_view key, const json::Value& value, int field) -> Status {
    if (g.names && key == kRequires) {
      out.Requires = std::move(*g.names);
      g.namesTaken = true;
      return Ok();
    }
    if (field < 0) {
      ctx.Unknown(key);
      return Ok();
    }
    return ManifestTable::kDecode[static_cast<size_t>(field)](value, out, ctx);
  });
  return ctx.Finish(std::move(hard));
}

// The members left, each as its raw text, for the reading that prunes.
Result<std::map<std::string, std::string>> rawMembers(const TopMembers& top, const Gathered& g) {
  std::map<std::string, std::string> raw;
  VORL_RETURN_IF_ERROR(top.Each([&](std::string_view key, const json::Value& value, int) -> Status {
    if (g.names && key == kRequires) {
      VORL_ASSIGN_OR_RETURN(std::string names, toJson(*g.names));
      raw.emplace(std::string(key), std::move(names));
    } else {
      raw.emplace(std::string(key), std::string(value.Raw()));
    }
    return Ok();
  }));
  return raw;
}

// A text member decoded from its own raw member; empty when it does not
// decode.
std::string salvaged(const TopMembers& top, TopKey key) {
  const json::Value* v = top.Find(key);
  std::string text;
  if (v == nullptr || !json::DecodeValue(*v, text)) return {};
  return text;
}

// The keyed members of a document whose decode met an unknown key: read
// again without what fails, or, when that cannot be done, the name and
// version alone; the note says which.
Status readPruned(const TopMembers& top, const Gathered& g, const Error& unknown, Manifest& out) {
  VORL_ASSIGN_OR_RETURN(auto raw, rawMembers(top, g));
  Result<Pruned> pruned = prunedFields(raw);
  if (pruned) {
    out = std::move(pruned->Fields);
    out.unknown = readWithoutNote(unknown, pruned->Removed);
    return Ok();
  }
  out = Manifest{};
  out.Module = salvaged(top, kModule);
  out.Version = salvaged(top, kVersion);
  out.unknown = readNoFurtherNote(unknown, pruned.error());
  return Ok();
}

Status readParsed(const json::Value& root, ConfigForms forms, Manifest& out) {
  if (!root.IsObject() && !root.IsNull()) return Fail(notAnObject(root));
  TopMembers top(root);
  Gathered g;
  g.forms = std::move(forms);
  settingsForms(top, g.forms);
  VORL_RETURN_IF_ERROR(consumesEntryProblem(top.Find(kConsumes)));
  VORL_RETURN_IF_ERROR(readSecrets(top, g));
  VORL_RETURN_IF_ERROR(readContributes(top, g));
  VORL_RETURN_IF_ERROR(readRequirementMarks(top, g));

  // The record is read in place from a fresh one, without a second record
  // moved over it member by member: a manifest has some seventy.
  std::destroy_at(&out);
  // Every member has its initial value: nothing needs zeroing first.
  ::new (static_cast<void*>(&out)) Manifest;
  if (Status st = decodeKeyed(top, g, out); !st) {
    if (!asUnknownField(st.error())) return st;
    if (g.namesTaken) {
      // A key that folds to "requires" may have replaced the names in the
      // record since; they are read again for the reading that prunes.
      VORL_ASSIGN_OR_RETURN(ReadRequirements again, readRequires(*top.Find(kRequires)));
      g.names = std::move(again.Names);
    }
    VORL_RETURN_IF_ERROR(readPruned(top, g, st.error(), out));
  }

  out.forms = std::move(g.forms);
  out.OptionalRequires = std::move(g.optional);
  out.RequireShares = std::move(g.shares);
  if (!g.secrets.empty()) out.Secrets = std::move(g.secrets);
  if (!g.secretsMany.empty()) out.SecretsMany = std::move(g.secretsMany);
  if (!g.contributes.empty()) out.Contributes = std::move(g.contributes);
  if (!g.contributesMany.empty()) out.ContributesMany = std::move(g.contributesMany);
  return checkSharesNotContributed(out);
}

// One object of plain entries and per-local-name entries, the second
// winning for a key in both, in key order.
template <class Plain, class Many>
Result<std::string> mergedObject(const Plain& plain, const Many& many) {
  json::Writer w;
  w.BeginObject();
  auto a = plain.begin();
  auto b = many.begin();
  while (a != plain.end() || b != many.end()) {
    if (b == many.end() || (a != plain.end() && a->first < b->first)) {
      w.Key(a->first);
      json::Encode(w, a->second);
      ++a;
      continue;
    }
    if (a != plain.end() && a->first == b->first) ++a;
    // Empty objects are written {}, never null, as null would read back
    // as another shape or not at all.
    w.Key(b->first);
    w.BeginObject();
    for (const auto& [local, value] : b->second) {
      w.Key(local);
      json::Encode(w, value, json::AlwaysList);
    }
    w.EndObject();
    ++b;
  }
  w.EndObject();
  if (w.Err()) return Fail(*w.Err());
  return w.Take();
}

// The first stage's text with the keyless members folded in, every key in
// bytewise order.
Result<std::string> withKeylessMembers(const Manifest& m, std::string_view fields) {
  VORL_ASSIGN_OR_RETURN(json::Document doc, json::ParseWholeView(fields));
  std::map<std::string_view, std::string_view> members;
  for (json::Member member : doc.Root().Members()) members.insert_or_assign(member.key, member.value.Raw());

  std::string optional, shares, contributes, secrets;
  if (Texts marked = optionalRequiresList(m); !marked.empty()) {
    VORL_ASSIGN_OR_RETURN(optional, toJson(marked));
    members.insert_or_assign(kOptionalRequires, optional);
  }
  if (!m.RequireShares.empty()) {
    VORL_ASSIGN_OR_RETURN(shares, toJson(m.RequireShares));
    members.insert_or_assign(kRequiresShares, shares);
  }
  if (!m.ContributesMany.empty()) {
    VORL_ASSIGN_OR_RETURN(contributes, mergedObject(m.Contributes, m.ContributesMany));
    members.insert_or_assign(kContributes, contributes);
  }
  if (!m.SecretsMany.empty()) {
    VORL_ASSIGN_OR_RETURN(secrets, mergedObject(m.Secrets, m.SecretsMany));
    members.insert_or_assign(kSecrets, secrets);
  }

  json::Writer w;
  w.BeginObject();
  for (const auto& [key, raw] : members) {
    w.Key(key);
    VORL_RETURN_IF_ERROR(w.WriteRaw(raw));
  }
  w.EndObject();
  return w.Take();
}

}  // namespace

Status consumesEntryProblem(const json::Value* consumes) {
  if (consumes == nullptr || !consumes->IsArray()) return Ok();
  int index = 0;
  for (const json::Value& entry : consumes->Items()) {
    if (entry.IsObject() || entry.IsNull()) {
      std::string keys;
      EntryList entries(entry.Size());
      lastOfEachKey(entry, entries);
      for (const Entry& e : entries) {
        if (!keys.empty()) keys += ", ";
        keys += platform::fmt::Quote(e.key);
      }
      return Fail(Sprintf(
          "consumes entry %d carries the key %s: an entry is an event's name alone, and no word asks where a "
          "consumer starts, because the controller makes every module's consumer from now (dalme/hq ADR 0443 §4)",
          index, keys));
    }
    ++index;
  }
  return Ok();
}

Status checkSharesNotContributed(const Manifest& m) {
  auto shares = m.RequireShares.find(std::string(kSharedRequirement));
  if (shares == m.RequireShares.end() || shares->second.empty()) return Ok();
  auto contribution = m.Contributes.find(std::string(kSharedRequirement));
  if (contribution == m.Contributes.end() || !contribution->second.contains("shares")) return Ok();
  return Fail(Sprintf(
      "contributes.%s names `shares` and so does its requirement; keep one, the requirement's (dalme/hq ADR 0468 §8)",
      kSharedRequirement));
}

Status readManifest(std::string_view doc, Manifest& out) {
  ConfigForms forms = formMarks(doc);
  if (forms.Config.empty()) {
    // Without a config mark the text is read as it stands.
    VORL_ASSIGN_OR_RETURN(json::Document parsed, json::ParseWholeView(doc));
    return readParsed(parsed.Root(), std::move(forms), out);
  }
  SettingsFormText text = toSettingsForm(doc, std::move(forms));
  VORL_ASSIGN_OR_RETURN(json::Document parsed, json::ParseWholeView(text.Text));
  return readParsed(parsed.Root(), std::move(text.Forms), out);
}

Status readManifestValue(const json::Value& doc, Manifest& out) {
  ConfigForms forms = formMarks(doc.Raw());
  if (forms.Config.empty()) return readParsed(doc, std::move(forms), out);
  SettingsFormText text = toSettingsForm(doc.Raw(), std::move(forms));
  VORL_ASSIGN_OR_RETURN(json::Document parsed, json::ParseWholeView(text.Text));
  return readParsed(parsed.Root(), std::move(text.Forms), out);
}

Result<Manifest> ReadManifest(std::string_view doc) {
  Manifest m;
  VORL_RETURN_IF_ERROR(readManifest(doc, m));
  return m;
}

Result<std::string> WriteManifest(const Manifest& m) {
  VORL_ASSIGN_OR_RETURN(std::string text, marshalFields(m));
  if (!m.SecretsMany.empty() || !m.ContributesMany.empty() || !m.OptionalRequires.empty() || !m.RequireShares.empty()) {
    VORL_ASSIGN_OR_RETURN(text, withKeylessMembers(m, text));
  }
  if (m.forms.Config.empty()) return text;
  return toConfigForm(text);
}

Status Manifest::UnmarshalJSON(std::string_view doc) { return readManifest(doc, *this); }

Result<std::string> Manifest::MarshalJSON() const { return WriteManifest(*this); }

Status Manifest::ReadJson(const json::Value& v, Manifest& out, json::DecodeCtx&) { return readManifestValue(v, out); }

void Manifest::WriteJson(json::Writer& w, const Manifest& m) {
  Result<std::string> text = WriteManifest(m);
  // The writer's only failure is a number without a JSON form; writing one
  // in its place hands the same failure to the caller's writer.
  if (!text) return w.Double(std::numeric_limits<double>::quiet_NaN());
  (void)w.WriteRaw(*text);
}

}  // namespace vorl::sdk::catalogue

// The codec of a whole manifest, made here once (fields.h).
namespace vorl::platform::json {
template Status DecodeFields(const Value&, sdk::catalogue::Manifest&, DecodeCtx&);
template void EncodeFields(Writer&, const sdk::catalogue::Manifest&);
}  // namespace vorl::platform::json
