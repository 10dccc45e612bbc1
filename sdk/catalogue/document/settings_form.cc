#include "sdk/catalogue/document/settings_form.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"
#include "platform/text/byte_scan.h"
#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/model/fields.h"

namespace vorl::sdk::catalogue {

namespace {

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

// The marks are looked for and rewritten by hand, each exactly where the
// vocabulary's patterns match it: a reference is its opening, a key
// ([a-z0-9][a-z0-9_.-]*) and "}"; a member name is its quoted name, white
// space ([\t\n\f\r ]) and ":". Neither can overlap the next of its kind.
bool keyStart(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool keyByte(char c) { return keyStart(c) || c == '_' || c == '.' || c == '-'; }

// Where the "}" closing a reference's key from i stands, or npos.
size_t referenceEnd(std::string_view text, size_t i) {
  if (i >= text.size() || !keyStart(text[i])) return std::string_view::npos;
  for (++i; i < text.size() && keyByte(text[i]);) ++i;
  return i < text.size() && text[i] == '}' ? i : std::string_view::npos;
}
bool referenceRest(std::string_view text, size_t i) { return referenceEnd(text, i) != std::string_view::npos; }

// Where the ":" after a member name's white space from i stands, or npos.
size_t memberEnd(std::string_view text, size_t i) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (i < text.size() && space(text[i])) ++i;
  return i < text.size() && text[i] == ':' ? i : std::string_view::npos;
}
bool memberRest(std::string_view text, size_t i) { return memberEnd(text, i) != std::string_view::npos; }

// The first '$' or 'k' at or after i, or text's size: many bytes a step
// where the machine compares them at once (a manifest has a few of each).
size_t nextMarkByte(std::string_view text, size_t i) { return platform::text::FindEitherByte(text, i, '$', 'k'); }

// text with every occurrence of from that end(text, just past it) closes
// (at the index it gives) written with to in its place, left to right.
template <class End>
std::string rewritten(std::string_view text, std::string_view from, std::string_view to, End end) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, at)) {
    const size_t close = end(text, at + from.size());
    if (close == std::string_view::npos) {
      ++at;
      continue;
    }
    if (out.empty()) out.reserve(text.size() + 64);
    out.append(text.substr(copied, at - copied));
    out.append(to);
    out.append(text.substr(at + from.size(), close + 1 - (at + from.size())));
    copied = at = close + 1;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace

ConfigForms formMarks(std::string_view raw) {
  constexpr std::string_view kConfigOpening = "${config:";
  constexpr std::string_view kSettingOpening = "${setting:";
  constexpr std::string_view kTakesConfig = "\"takes-config\"";
  constexpr std::string_view kTakesSettings = "\"takes-settings\"";
  bool configRef = false, settingRef = false, takesConfig = false, takesSettings = false;
  // One walk over the '$' bytes finds both references and the 'k' bytes
  // (rare in manifests) both member names, '"takes-' standing three bytes
  // before it.
  for (size_t i = nextMarkByte(raw, 0); i < raw.size(); i = nextMarkByte(raw, i + 1)) {
    if (raw[i] == '$') {
      std::string_view rest = raw.substr(i);
      if (rest.starts_with(kConfigOpening)) {
        configRef = configRef || referenceRest(raw, i + kConfigOpening.size());
      } else if (rest.starts_with(kSettingOpening)) {
        settingRef = settingRef || referenceRest(raw, i + kSettingOpening.size());
      }
    } else if (i >= 3) {
      std::string_view rest = raw.substr(i - 3);
      if (rest.starts_with(kTakesConfig)) {
        takesConfig = takesConfig || memberRest(raw, i - 3 + kTakesConfig.size());
      } else if (rest.starts_with(kTakesSettings)) {
        takesSettings = takesSettings || memberRest(raw, i - 3 + kTakesSettings.size());
      }
    }
    if (configRef && settingRef && takesConfig && takesSettings) break;
  }
  ConfigForms forms;
  // Room for the member mark the reader adds to the form's references.
  if (configRef || takesConfig) forms.Config.reserve(3);
  if (settingRef || takesSettings) forms.Settings.reserve(3);
  if (configRef) forms.Config.emplace_back(kConfigRefMark);
  if (takesConfig) forms.Config.emplace_back(kTakesConfigMark);
  if (settingRef) forms.Settings.emplace_back(kSettingRefMark);
  if (takesSettings) forms.Settings.emplace_back(kTakesSettingsMark);
  return forms;
}

SettingsFormText toSettingsForm(std::string_view raw) { return toSettingsForm(raw, formMarks(raw)); }

SettingsFormText toSettingsForm(std::string_view raw, ConfigForms forms) {
  SettingsFormText out;
  out.Forms = std::move(forms);
  if (out.Forms.Config.empty()) {
    out.Text.assign(raw);
    return out;
  }
  // A pattern whose mark was not found has nothing to rewrite. A member
  // name's match is its quoted name, blanks and a colon, which never
  // overlap a reference, so rewriting the references leaves the name's mark
  // as found.
  auto marked = [&out](std::string_view mark) {
    return std::find(out.Forms.Config.begin(), out.Forms.Config.end(), mark) != out.Forms.Config.end();
  };
  std::string placeholders =
      marked(kConfigRefMark) ? rewritten(raw, "${config:", "${setting:", referenceEnd) : std::string(raw);
  out.Text = marked(kTakesConfigMark) ? rewritten(placeholders, "\"takes-config\"", "\"takes-settings\"", memberEnd)
                                      : std::move(placeholders);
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
  std::string placeholders = rewritten(source, "${setting:", "${config:", referenceEnd);
  return rewritten(placeholders, "\"takes-settings\"", "\"takes-config\"", memberEnd);
}

std::string inConfigWords(std::string_view sentence) {
  std::string out = rewritten(sentence, "${setting:", "${config:", referenceEnd);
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
  return !d.Type.empty() || !d.Description.empty() || !d.Enum.empty() || d.Minimum || d.Maximum || !d.Pattern.empty() ||
         d.Trusted || !d.Predefined.empty() || d.Required || d.Runtime;
}

void SettingDeclaration::WriteJson(json::Writer& w, const SettingDeclaration& d) {
  if (!d.Kind.empty() || !d.Why.empty()) return json::EncodeFields(w, d);
  // The config form: the same values in that form's order, "default" behind
  // "predefined", and only what is set.
  w.BeginObject();
  auto member = [&w](std::string_view key, const auto& value) {
    if (json::IsEmpty(value)) return;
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
