/*
 * Reads manifest members strictly and, when an unknown key stops one, takes out as little as will
 * let it decode. Each member is held as a JSON tree and decoded alone, so an error belongs to that
 * member; the key named in the error is then searched for in its tree. Trial removals change the
 * tree in place and are undone unless they help. Once every member decodes or is dropped, the
 * remaining ones are written and decoded together into the result. The last functions word what
 * happened for the reader.
 */
#include "sdk/catalogue/document/unknown_fields.h"

#include <memory>
#include <utility>

#include "platform/fmt/fmt.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "sdk/catalogue/document/document.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

using platform::fmt::Errorf;
using platform::json::Any;

namespace {

// A member loses at most this many places before its reading ends.
constexpr int kMostRemovals = 65;

// Writes one JSON object with the members that write() puts into the writer
// and decodes it strictly into a fresh manifest.
template <class WriteMembers>
Status decodeWritten(WriteMembers write, Manifest& out) {
  json::Writer w;
  w.BeginObject();
  write(w);
  w.EndObject();
  if (w.Err()) return Fail(*w.Err());
  return decodeFields(w.Text(), out);
}

// The depth-first search of removalThatHelps: one member named key whose
// removal lets the top-level member decode, or fixes its unknown key and
// uncovers another. The found member stays removed and path ends with its
// place; otherwise the value is left as it was.
struct HelpfulRemoval {
  std::string_view name;
  Any& top;
  std::string_view key;
  std::string_view said;
  std::string path;

  // Compares whole error texts: the same text means another member of that name still blocks the
  // decoding, and a failure that is no unknown key does not count as help.
  bool helps() {
    Status st = decodesAlone(name, top);
    return st || (asUnknownField(st.error()) && st.error().Text() != said);
  }

  // On success it returns at once through all levels, which leaves path complete and the member
  // out; on failure each level cuts path back to the length it had.
  bool below(Any& at) {
    if (at.IsObject()) {
      if (Any* member = at.Find(key)) {
        Any saved = std::move(*member);
        at.Erase(key);
        if (helps()) {
          path += '.';
          path += key;
          return true;
        }
        // Put back before the descent, so that deeper trials run against the full value and a
        // member of the same name nested inside this one is searched too.
        at.Set(std::string(key), std::move(saved));
      }
      for (auto& m : at.Members()) {
        size_t len = path.size();
        path += '.';
        path += m.key;
        if (below(m.value)) return true;
        path.resize(len);
      }
    } else if (at.IsArray()) {
      for (size_t i = 0; i < at.Items().size(); ++i) {
        size_t len = path.size();
        path += '[' + std::to_string(i) + ']';
        if (below(at.Items()[i])) return true;
        path.resize(len);
      }
    }
    return false;
  }
};

std::optional<std::string> removalThatHelps(std::string_view name, Any& value, std::string_view key,
                                            std::string_view said) {
  // The value is both the root of the search and the member that each trial decodes again. The
  // path starts with "." or "[", so the caller can append it directly to the member's name.
  HelpfulRemoval search{name, value, key, said, {}};
  if (!search.below(value)) return std::nullopt;
  return std::move(search.path);
}

}  // namespace

Error typedUnknown(Error err) {
  std::optional<platform::regex::Match> m = vocabulary().unknownFieldText.Find(err.Text());
  if (!m) return err;
  // The name and the text are copied out before err is moved into the new error as its cause.
  std::string field(m->groups[1]);
  std::string text = err.Text();
  return Error(std::move(text), std::move(err)).WithPayload(std::make_shared<UnknownFieldError>(std::move(field)));
}

std::optional<std::string> asUnknownField(const Error& err) {
  Error typed = typedUnknown(err);
  if (const auto* unknown = typed.Find<UnknownFieldError>()) return unknown->Field;
  return std::nullopt;
}

Status decodesAlone(std::string_view name, const Any& value) {
  Manifest fresh;
  return decodeWritten(
      [&](json::Writer& w) {
        w.Key(name);
        w.Write(value);
      },
      fresh);
}

size_t removeEvery(Any& value, std::string_view key) {
  size_t removed = 0;
  if (value.IsObject()) {
    // The member goes with all it holds, so {"colour":{"colour":1}} counts as one removal.
    if (value.Erase(key)) ++removed;
    for (auto& m : value.Members()) removed += removeEvery(m.value, key);
  } else if (value.IsArray()) {
    for (Any& item : value.Items()) removed += removeEvery(item, key);
  }
  return removed;
}

Result<Pruned> prunedFields(const std::map<std::string, std::string>& members) {
  std::map<std::string, Any> tree;
  for (const auto& [name, raw] : members) {
    // All members are parsed before any is pruned, so one malformed text fails the whole read.
    // Literal numbers keep their written form when the tree is encoded again.
    VORL_ASSIGN_OR_RETURN(json::Document doc, json::ParseWholeView(raw));
    VORL_ASSIGN_OR_RETURN(Any value, json::ToAny(doc.Root(), json::Numbers::Literal));
    tree.emplace_hint(tree.end(), name, std::move(value));
  }

  Pruned out;
  for (auto it = tree.begin(); it != tree.end();) {
    const std::string& name = it->first;
    bool gone = false;
    for (int attempt = 0;; ++attempt) {
      Status st = decodesAlone(name, it->second);
      if (st) break;
      std::optional<std::string> field = asUnknownField(st.error());
      // The limit is tested only after a failed decode: with 65 unknown keys the attempts 0 to 64
      // remove one each and attempt 65 succeeds; with 66 keys attempt 65 fails and its error is
      // returned.
      if (!field || attempt == kMostRemovals) return Fail(st.error());
      if (*field == name) {
        // The name is copied before the erase, which ends the life of the key it refers to. The
        // erase already gives the next member, so gone keeps the loop from advancing twice.
        out.Removed.push_back(name);
        it = tree.erase(it);
        gone = true;
        break;
      }
      if (std::optional<std::string> place = removalThatHelps(name, it->second, *field, st.error().Text())) {
        out.Removed.push_back(name + *place);
      } else if (removeEvery(it->second, *field) > 0) {
        out.Removed.push_back(name + "…." + *field);
      } else {
        return Fail(st.error());
      }
    }
    if (!gone) ++it;
  }

  // The decodes above filled throwaway manifests, so the result is read here, from all remaining
  // members in name order.
  VORL_RETURN_IF_ERROR(decodeWritten(
      [&](json::Writer& w) {
        for (const auto& [name, value] : tree) {
          w.Key(name);
          w.Write(value);
        }
      },
      out.Fields));
  return out;
}

std::string readWithoutNote(const Error& first, const Texts& removed) {
  std::string note = first.Text() + " (read without ";
  for (size_t i = 0; i < removed.size(); ++i) {
    if (i > 0) note += ", ";
    note += removed[i];
  }
  return note + ")";
}

std::string readNoFurtherNote(const Error& first, const Error& failure) {
  return first.Text() + " (read no further: " + failure.Text() + ")";
}

std::optional<Error> renamedKeyRefusal(const Error& decodeErr) {
  for (const auto& [old, now] : vocabulary().renamed) {
    // The quotes are part of the search, so "needsx" does not match needs. The first renamed key
    // found decides the refusal.
    if (decodeErr.Text().find('"' + old + '"') != std::string::npos) {
      return Errorf("this manifest says %q, which is now called %q: %w", old, now, decodeErr);
    }
  }
  return std::nullopt;
}

}  // namespace vorl::sdk::catalogue
