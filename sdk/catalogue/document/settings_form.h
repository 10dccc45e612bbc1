// The two forms in which a manifest declares its values: the settings form
// ("settings", ${setting:<key>}, "takes-settings") and the older config form
// ("config", ${config:<key>}, "takes-config"). A manifest always holds the
// settings form: the reader turns a config-form text into it before
// decoding, the writer turns its output back for a manifest read in the
// config form, and the strict reader words its problems in the form the
// author wrote. The conversions are textual on purpose, so that a placeholder
// is converted wherever it stands, inside any text at any depth.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// A manifest text in the settings form, with the marks of either form that
// the original text held.
struct SettingsFormText {
  std::string Text;
  ConfigForms Forms;
};

// Records the marks of both forms found anywhere in raw and, when it holds
// any config mark, rewrites ${config:<key>} into ${setting:<key>} and the
// member name "takes-config" into "takes-settings" (keeping the white space
// before its colon). A text without config marks comes back unchanged.
SettingsFormText toSettingsForm(std::string_view raw);
// The same with the marks that formMarks(raw) gave, not looked for again.
SettingsFormText toSettingsForm(std::string_view raw, ConfigForms forms);
// The marks alone, as toSettingsForm records them.
ConfigForms formMarks(std::string_view raw);

// Turns a manifest text written in the settings form into the config form:
// a top-level "settings" member becomes "config" (and the members are then
// written in bytewise order), ${setting:<key>} becomes ${config:<key>} and
// "takes-settings" becomes "takes-config". Fails with the JSON reader's or
// writer's error when text is not one JSON object.
Result<std::string> toConfigForm(std::string_view text);

// A problem sentence in the config form's words.
std::string inConfigWords(std::string_view sentence);

// The one problem of a manifest that uses marks of both forms; empty when it
// keeps to one.
Texts MixedFormProblems(const Manifest& m);

// Whether the manifest was written in the config form.
inline bool DeclaresConfig(const Manifest& m) { return !m.forms.Config.empty(); }

// Whether a declaration sets a member that only the config form may declare.
bool configShaped(const SettingDeclaration& d);

}  // namespace vorl::sdk::catalogue
