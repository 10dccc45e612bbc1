#include "sdk/catalogue/machine/settings_layers.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "platform/fmt/fmt.h"

namespace vorl::sdk::catalogue {

namespace {

using json::Any;

constexpr std::string_view kSecretMark = "${secret:";

// The path of the first text under value that holds a vault placeholder,
// depth first in key and index order; empty when none. Walked with a stack
// of its own, so a deeply nested value needs no deep call stack.
std::string secretIn(const Any* value, std::string at) {
  struct Step {
    const Any* value;
    std::string at;
  };
  std::vector<Step> todo;
  todo.push_back({value, std::move(at)});
  while (!todo.empty()) {
    Step step = std::move(todo.back());
    todo.pop_back();
    if (step.value == nullptr) continue;
    switch (step.value->Kind()) {
      case json::Kind::String:
        if (step.value->AsString().find(kSecretMark) != std::string::npos) return step.at;
        break;
      case json::Kind::Array: {
        const auto& items = step.value->Items();
        for (size_t i = items.size(); i-- > 0;) {
          todo.push_back({&items[i], step.at + "[" + std::to_string(i) + "]"});
        }
        break;
      }
      case json::Kind::Object: {
        const auto& members = step.value->Members();
        for (size_t i = members.size(); i-- > 0;) todo.push_back({&members[i].value, step.at + "." + members[i].key});
        break;
      }
      default: break;
    }
  }
  return {};
}

// Lays over on under in place: the object-in-object members are merged
// deeper, every other member of over replaces its namesake. Walked with a
// stack of its own. Within one object the replacing members go in first,
// since an insert moves the members; the pointers to the members merged
// deeper are taken after, and no later step changes that object again.
void mergeInto(Any& under, const Any& over) {
  if (!under.IsObject() || !over.IsObject()) {
    under = over;
    return;
  }
  std::vector<std::pair<Any*, const Any*>> todo{{&under, &over}};
  std::vector<const json::AnyMember*> deeper;
  while (!todo.empty()) {
    auto [into, from] = todo.back();
    todo.pop_back();
    deeper.clear();
    for (const json::AnyMember& member : from->Members()) {
      const Any* held = into->Find(member.key);
      if (held != nullptr && held->IsObject() && member.value.IsObject())
        deeper.push_back(&member);
      else
        into->Set(member.key, member.value);
    }
    for (const json::AnyMember* member : deeper) todo.emplace_back(into->Find(member->key), &member->value);
  }
}

constexpr std::string_view kSettingMark = "${setting:";

// One setting placeholder of a text: where it starts and ends, and its key.
struct SettingRef {
  size_t at = 0, end = 0;
  std::string_view key;
};

// The next setting placeholder at or after from, found by hand: the same
// matches as the vocabulary's settingRef ("${setting:", a lower-case letter
// or digit, then lower-case letters, digits, "_", "." or "-", and "}"),
// without a regular-expression search per text.
std::optional<SettingRef> nextSettingRef(std::string_view text, size_t from) {
  auto head = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  auto tail = [&](char c) { return head(c) || c == '_' || c == '.' || c == '-'; };
  for (size_t at = text.find(kSettingMark, from); at != std::string_view::npos; at = text.find(kSettingMark, at + 1)) {
    const size_t begin = at + kSettingMark.size();
    size_t end = begin;
    if (end < text.size() && head(text[end])) {
      for (++end; end < text.size() && tail(text[end]); ++end) {
      }
      if (end < text.size() && text[end] == '}') return SettingRef{at, end + 1, text.substr(begin, end - begin)};
    }
  }
  return std::nullopt;
}

// The value the last layer holding the key gives it, or null when none.
const Any* lastSetting(const std::vector<Layer>& layers, std::string_view key) {
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    if (auto found = layer->Values.find(key); found != layer->Values.end()) return &found->second;
  }
  return nullptr;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out += to;
    start = at + from.size();
  }
  if (start == 0) return;
  out.append(text, start);
  text = std::move(out);
}

// The merge of settle, over base's own keys only when restricted.
Result<Values> merged(const Values& base, const std::vector<Layer>& layers, std::string_view what, bool restricted) {
  Values out = base;
  for (const Layer& layer : layers) {
    if (layer.Default) continue;
    for (const auto& [key, value] : layer.Values) {
      if (key == "ports") continue;
      auto inBase = base.find(key);
      if (restricted && inBase == base.end()) continue;
      const Any* under = inBase == base.end() ? nullptr : &inBase->second;
      if (std::string at = secretReplacedBy(under, value, key); !at.empty()) {
        return Fail(platform::fmt::Sprintf(
            "%s sets %q on %v, which the vault fills (${secret:…}); a secret comes from the vault, never from a "
            "setting (dalme/hq issues 342, 610)",
            layer.From, at, what));
      }
      mergeInto(out[key], value);
    }
  }
  return out;
}

}  // namespace

Result<Values> Settle(const Values& base, const std::vector<Layer>& layers) {
  return filledFromSettings(base, layers, "what is served");
}

Result<Values> overridden(const Values& base, const std::vector<Layer>& layers, std::string_view what) {
  VORL_ASSIGN_OR_RETURN(Values out, merged(base, layers, what, true));
  return filledFromSettings(std::move(out), layers, what);
}

Result<Values> settle(const Values& base, const std::vector<Layer>& layers, std::string_view what) {
  return merged(base, layers, what, false);
}

Result<Values> filledFromSettings(Values merged, const std::vector<Layer>& layers, std::string_view what) {
  for (auto& [name, value] : merged) {
    if (value.Kind() != json::Kind::String) continue;
    const std::string& text = value.AsString();
    if (text.find(kSettingMark) == std::string::npos) continue;
    // One pass over the text, each placeholder replaced as it is met.
    std::string filled;
    size_t start = 0;
    for (std::optional<SettingRef> ref = nextSettingRef(text, 0); ref; ref = nextSettingRef(text, ref->end)) {
      const Any* set = lastSetting(layers, ref->key);
      if (set == nullptr) {
        return Fail(platform::fmt::Sprintf(
            "%s says ${setting:%s} for %q, and nothing sets %q — an operator's value is the assignment's, never the "
            "definition's (dalme/hq ADR 0112)%s",
            what, ref->key, name, ref->key, orNoSettings(layers)));
      }
      filled.append(text, start, ref->at - start);
      filled += plainly(*set);
      start = ref->end;
    }
    filled.append(text, start);
    if (nextSettingRef(filled, 0)) {
      // A placeholder in what one pass wrote: a value may hold one, or
      // complete one with the text beside it, and a later key replaces it.
      // So the keys are replaced one after the other, in order of first
      // use, each over what the ones before it wrote. With no placeholder
      // left, no later key can have found a new place: one pass is the same.
      filled = text;
      std::vector<std::string_view> keys;
      std::set<std::string_view> seen;
      for (std::optional<SettingRef> ref = nextSettingRef(text, 0); ref; ref = nextSettingRef(text, ref->end)) {
        if (seen.insert(ref->key).second) keys.push_back(ref->key);
      }
      for (std::string_view key : keys) {
        replaceAll(filled, "${setting:" + std::string(key) + "}", plainly(*lastSetting(layers, key)));
      }
    }
    value = Any::String(std::move(filled));
  }
  return merged;
}

Any mergeValue(const Any& under, const Any& over) {
  Any out = under;
  mergeInto(out, over);
  return out;
}

std::string secretReplacedBy(const Any* base, const Any& value, std::string_view at) {
  struct Step {
    const Any* base;
    const Any* value;
    std::string at;
  };
  std::vector<Step> todo{{base, &value, std::string(at)}};
  while (!todo.empty()) {
    Step step = std::move(todo.back());
    todo.pop_back();
    if (step.base != nullptr && step.base->IsObject() && step.value->IsObject()) {
      const auto& members = step.value->Members();
      for (size_t i = members.size(); i-- > 0;) {
        todo.push_back({step.base->Find(members[i].key), &members[i].value, step.at + "." + members[i].key});
      }
      continue;
    }
    if (std::string found = secretIn(step.base, std::move(step.at)); !found.empty()) return found;
  }
  return {};
}

std::string orNoSettings(const std::vector<Layer>& layers) {
  Texts keys;
  for (const Layer& layer : layers) {
    if (layer.Default) continue;
    for (const auto& [key, value] : layer.Values) keys.push_back(key);
  }
  if (keys.empty()) return "; no setting is set for this module";
  std::sort(keys.begin(), keys.end());
  std::string out = "; set today: ";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    out += keys[i];
  }
  return out;
}

std::string plainly(const Any& value) {
  switch (value.Kind()) {
    case json::Kind::Null: return {};
    case json::Kind::String: return value.AsString();
    case json::Kind::Bool: return value.AsBool() ? "true" : "false";
    case json::Kind::Number: {
      std::optional<double> d = value.AsDouble();
      if (!d || !std::isfinite(*d)) return std::string(value.Literal());
      std::string out;
      if (*d == std::trunc(*d) && std::fabs(*d) < 0x1p53) {
        // Exactly an integer: its digits without a float printer.
        out = std::to_string(static_cast<int64_t>(*d));
      } else if (*d == std::trunc(*d)) {
        out = platform::fmt::FormatFloat(*d, 'f', 0);
      } else {
        out = platform::fmt::FormatFloat(*d, 'f', 6);
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
      }
      // A negative zero, or a value too small for six digits, is zero.
      if (out == "-0") out = "0";
      return out;
    }
    default: return platform::fmt::Sprintf("%v", value);
  }
}

}  // namespace vorl::sdk::catalogue
