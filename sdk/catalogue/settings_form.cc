#include "sdk/catalogue/settings_form.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"
#include "sdk/catalogue/internal.h"
#include "sdk/catalogue/vocabulary.h"

namespace vorl::sdk::catalogue {

namespace {

// Every match of re (a pattern with one group) replaced by before, the
// group's text and after, left to right and without overlap.
std::string replaceAround(const Regex& re, std::string_view text, std::string_view before, std::string_view after) {
  std::vector<platform::regex::Match> found = re.FindAll(text);
  if (found.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + found.size() * (before.size() + after.size()));
  size_t at = 0;
  for (const platform::regex::Match& m : found) {
    size_t begin = static_cast<size_t>(m[0].data() - text.data());
    out.append(text.substr(at, begin - at));
    out.append(before);
    out.append(m[1]);
    out.append(after);
    at = begin + m[0].size();
  }
  out.append(text.substr(at));
  return out;
}

std::string joined(const Texts& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

constexpr std::string_view kTakesSettingsWord = "takes-settings";
constexpr std::string_view kTakesConfigWord = "takes-config";

// Whether text holds literal at a place after which rest(text, end of the
// literal) holds. The literal is looked for at each place of its byte at
// anchor, one that is rare in manifests.
template <class Rest>
bool holdsAt(std::string_view text, std::string_view literal, size_t anchor, Rest rest) {
  const size_t tail = literal.size() - anchor;
  for (size_t from = anchor; from + tail <= text.size();) {
    const void* found = memchr(text.data() + from, literal[anchor], text.size() - tail - from + 1);
    if (found == nullptr) return false;
    size_t at = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    if (text.substr(at - anchor, literal.size()) == literal && rest(text, at - anchor + literal.size())) return true;
    from = at + 1;
  }
  return false;
}

// The marks are looked for by hand, each exactly as the vocabulary's
// patterns match it (the patterns still do the rewriting): a reference is
// its opening, a key ([a-z0-9][a-z0-9_.-]*) and "}"; a member name is its
// quoted name, white space ([\t\n\f\r ]) and ":".
bool keyStart(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool keyByte(char c) { return keyStart(c) || c == '_' || c == '.' || c == '-'; }

bool referenceRest(std::string_view text, size_t i) {
  if (i >= text.size() || !keyStart(text[i])) return false;
  for (++i; i < text.size() && keyByte(text[i]);) ++i;
  return i < text.size() && text[i] == '}';
}

bool memberRest(std::string_view text, size_t i) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (i < text.size() && space(text[i])) ++i;
  return i < text.size() && text[i] == ':';
}

}  // namespace

ConfigForms formMarks(std::string_view raw) {
  ConfigForms forms;
  if (holdsAt(raw, "${config:", 0, referenceRest)) forms.Config.emplace_back(kConfigRefMark);
  if (holdsAt(raw, "\"takes-config\"", 3, memberRest)) forms.Config.emplace_back(kTakesConfigMark);
  if (holdsAt(raw, "${setting:", 0, referenceRest)) forms.Settings.emplace_back(kSettingRefMark);
  if (holdsAt(raw, "\"takes-settings\"", 3, memberRest)) forms.Settings.emplace_back(kTakesSettingsMark);
  return forms;
}

SettingsFormText toSettingsForm(std::string_view raw) {
  const Vocabulary& v = vocabulary();
  SettingsFormText out;
  out.Forms = formMarks(raw);
  if (out.Forms.Config.empty()) {
    out.Text.assign(raw);
    return out;
  }
  std::string placeholders = replaceAround(v.configRef, raw, "${setting:", "}");
  out.Text = replaceAround(v.takesConfigKey, placeholders, "\"takes-settings\"", ":");
  return out;
}

Result<std::string> toConfigForm(std::string_view text) {
  std::map<std::string, json::Raw> members;
  VORL_RETURN_IF_ERROR(json::Unmarshal(text, members));
  std::string moved;
  std::string_view source = text;
  if (auto settings = members.find("settings"); settings != members.end()) {
    json::Raw declared = std::move(settings->second);
    members.erase(settings);
    members.insert_or_assign("config", std::move(declared));
    VORL_ASSIGN_OR_RETURN(moved, toJson(members));
    source = moved;
  }
  const Vocabulary& v = vocabulary();
  std::string placeholders = replaceAround(v.settingRef, source, "${config:", "}");
  return replaceAround(v.takesSettingsKey, placeholders, "\"takes-config\"", ":");
}

std::string inConfigWords(std::string_view sentence) {
  std::string out = replaceAround(vocabulary().settingRef, sentence, "${config:", "}");
  for (size_t at = out.find(kTakesSettingsWord); at != std::string::npos;
       at = out.find(kTakesSettingsWord, at + kTakesConfigWord.size())) {
    out.replace(at, kTakesSettingsWord.size(), kTakesConfigWord);
  }
  return out;
}

Texts MixedFormProblems(const Manifest& m) {
  if (m.forms.Config.empty() || m.forms.Settings.empty()) return {};
  return {platform::fmt::Sprintf(
      "%s mixes the config form (%s) with the settings form (%s): a module uses one form or the other, never both; "
      "write %s, %s and ${config:<key>} throughout (dalme/hq ADR 0348 §1)",
      m.Module, joined(m.forms.Config), joined(m.forms.Settings), kConfigMemberMark, kTakesConfigMark)};
}

bool configShaped(const SettingDeclaration& d) {
  return !d.Type.empty() || !d.Description.empty() || !d.Enum.empty() || d.Minimum || d.Maximum ||
         !d.Pattern.empty() || d.Trusted || !d.Predefined.empty() || d.Required || d.Runtime;
}

void SettingDeclaration::WriteJson(json::Writer& w, const SettingDeclaration& d) {
  if (!d.Kind.empty() || !d.Why.empty()) return json::EncodeFields(w, d);
  // The config form: the same values in that form's order, "default" behind
  // "predefined", and only what is set.
  w.BeginObject();
  auto member = [&w](std::string_view key, const auto& value) {
    if (json::detail::IsEmpty(value)) return;
    w.Key(key);
    json::Encode(w, value);
  };
  member("type", d.Type);
  member("description", d.Description);
  member("enum", d.Enum);
  member("minimum", d.Minimum);
  member("maximum", d.Maximum);
  member("pattern", d.Pattern);
  member("trusted", d.Trusted);
  member("predefined", d.Predefined);
  member("default", d.Default);
  member("required", d.Required);
  member("runtime", d.Runtime);
  w.EndObject();
}

}  // namespace vorl::sdk::catalogue
