/*
 * Runs manifest texts and declarations through the conversions between the settings form and the
 * config form and compares the results byte for byte with tables of expected text. Reading is
 * checked in two ways: against fixed cases, and against the vocabulary's patterns, applied by a
 * helper as an independent reckoning of what the rewriting should give. The remaining tests follow
 * the marks onwards into the mixed-form problem and follow single declarations through writing and
 * strict reading. The tests share nothing but the four mark strings, so they can run in any order.
 */
#include "sdk/catalogue/document/settings_form.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/json/codec.h"
#include "sdk/catalogue/document/document.h"
#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {
namespace {

// Owned strings, because the marks are compared as Texts lists and two of the tests push them into
// such lists themselves.
const std::string kConfigRef(kConfigRefMark);
const std::string kTakesConfig(kTakesConfigMark);
const std::string kSettingRef(kSettingRefMark);
const std::string kTakesSettings(kTakesSettingsMark);

// The mark lists are compared in order, and that order is fixed rather than the order of
// appearance: in the case with both forms "takes-config" stands before ${config:a}, yet the
// reference mark is expected first. The top-level members "config" and "settings" are not recorded
// here, so the first case expects the reference mark alone.
TEST(SettingsForm, ConfigMarksAreFoundAnywhereAndRewritten) {
  struct Case {
    std::string raw;
    std::string text;
    Texts config;
    Texts settings;
  };
  // Each row holds the raw text, the text expected back, then the config marks and the settings
  // marks. Rows whose two texts are equal pin down what must not be touched.
  const std::vector<Case> cases = {
      {R"({"config":{"port":{"type":"number"}},"resources":[{"id":"f","content":"port=${config:port}"}]})",
       R"({"config":{"port":{"type":"number"}},"resources":[{"id":"f","content":"port=${setting:port}"}]})",
       {kConfigRef},
       {}},
      // The member name keeps the blank before its colon, at any depth.
      {R"({"resources":[{"id":"f","takes-config" :true}]})",
       R"({"resources":[{"id":"f","takes-settings" :true}]})",
       {kTakesConfig},
       {}},
      // A key that breaks the key grammar is no mark and stays as it is.
      {R"({"d":"${config:Port} ${config: a}"})", R"({"d":"${config:Port} ${config: a}"})", {}, {}},
      // A text is rewritten wherever it stands; one mark however many places.
      {R"({"description":"${config:a.b_c-1}${config:0}","x":{"y":["${config:a}"]}})",
       R"({"description":"${setting:a.b_c-1}${setting:0}","x":{"y":["${setting:a}"]}})",
       {kConfigRef},
       {}},
      // Both forms: each mark is recorded, and the config marks rewritten.
      {R"({"settings":{},"r":[{"takes-settings":true,"takes-config":false,"c":"${config:a} ${setting:b}"}]})",
       R"({"settings":{},"r":[{"takes-settings":true,"takes-settings":false,"c":"${setting:a} ${setting:b}"}]})",
       {kConfigRef, kTakesConfig},
       {kSettingRef, kTakesSettings}},
      // Settings marks alone leave the text untouched.
      {"{\"r\":[{\"takes-settings\"\n:true,\"c\":\"${setting:b}\"}]}",
       "{\"r\":[{\"takes-settings\"\n:true,\"c\":\"${setting:b}\"}]}",
       {},
       {kSettingRef, kTakesSettings}},
      // The word as a value, without a colon behind it, is no member name.
      {R"({"tags":["takes-config"]})", R"({"tags":["takes-config"]})", {}, {}},
      // Not even JSON: the conversion is textual and never fails.
      {"${config:a", "${config:a", {}, {}},
  };
  // The raw text names the failing row, since the rows have no names of their own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    SettingsFormText got = toSettingsForm(c.raw);
    EXPECT_EQ(got.Text, c.text);
    EXPECT_EQ(got.Forms.Config, c.config);
    EXPECT_EQ(got.Forms.Settings, c.settings);
  }
}

// Every match of re (one group) replaced by before, the group and after.
std::string patternRewrite(const platform::regex::Regex& re, std::string_view text, std::string_view before,
                           std::string_view after) {
  // Builds the result from left to right: the text between matches is copied as it stands, and
  // each match is replaced by its group between the two given strings. With before "${setting:"
  // and after "}", the text "x${config:a}y" becomes "x${setting:a}y".
  std::string out;
  size_t at = 0;
  for (const platform::regex::Match& m : re.FindAll(text)) {
    // The match is a view into text, so the distance between the two data pointers is its offset.
    // This holds only while text's characters stay where they are.
    const size_t begin = static_cast<size_t>(m[0].data() - text.data());
    out.append(text.substr(at, begin - at)).append(before).append(m[1]).append(after);
    // Continues behind the whole match, not behind its group, so that the closing "}" or ":" is
    // not copied a second time after the one that the replacement brings.
    at = begin + m[0].size();
  }
  // The tail behind the last match; without a match this is the whole text, unchanged.
  return out.append(text.substr(at));
}

// The marks are found without running the patterns; they must still be
// exactly the places the patterns match (which do the rewriting).
TEST(SettingsForm, MarksAreFoundWhereverThePatternsMatch) {
  // These patterns serve as the reference: the expected marks and texts below are computed from
  // them, so a new sample needs no expected value written by hand.
  const Vocabulary& v = vocabulary();
  // Mostly near misses: empty or unclosed keys, nested openings, upper-case and non-ASCII bytes,
  // control characters before the colon, and a false start directly followed by a real mark. A
  // search that gives up or skips too far after a false start would differ from the patterns on
  // these.
  const std::vector<std::string> texts = {
      "${config:}",
      "${config:a",
      "${config:a}}",
      "${config:${config:a}",
      "${config:-a} ${config:a-}",
      "${config:A} ${config:a.B}",
      "${config:\xC3\xA9} ${config:a\xC3\xA9}",
      "${config:a b}${config:ok}",
      "$${config:9}",
      "${setting:}",
      "${setting:x_y.z-0}",
      "${setting:x",
      "${settings:x}",
      "\"takes-config\"",
      "\"takes-config\" \t\r\n\f:",
      "\"takes-config\"\v:",
      "\"takes-config\" x:",
      "takes-config:",
      "\"takes-config\" \"takes-config\":",
      "\"takes-settings\"",
      "\"takes-settings\"  :",
      "\"takes-settings\"\x01:",
      "\"\"takes-settings\"\":",
      "${config:a} ${setting:b}",
      "${setting:} ${config:a} ${setting:b} ${config:}",
      "{\"takes-settings\":1,\"takes-config\" :2}",
      "\"takes-config\"x \"takes-settings\"y \"takes-config\":",
      "k\"takes-config\":",
      "${config:a}${config:b} \"takes-config\":${config:c}\"takes-config\"\n:",
      "${config:${config:x}}",
      // Marks across the eight-byte steps of the walk.
      "0123456\"takes-config\":kkkkkkkk$$$$$$$$0123456${config:a}",
      "01234567890${setting:abc}k$ \"takes-settings\" :",
  };
  // Each sample goes through three comparisons: the marks found, the text in the settings form,
  // and the words of the config form.
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    ConfigForms forms = formMarks(t);
    Texts config, settings;
    // Pushes the reference mark before the member mark in each list, because formMarks gives them
    // in that order and the lists are compared element by element.
    if (v.configRef.Contains(t)) config.push_back(kConfigRef);
    if (v.takesConfigKey.Contains(t)) config.push_back(kTakesConfig);
    if (v.settingRef.Contains(t)) settings.push_back(kSettingRef);
    if (v.takesSettingsKey.Contains(t)) settings.push_back(kTakesSettings);
    EXPECT_EQ(forms.Config, config);
    EXPECT_EQ(forms.Settings, settings);
    // The rewriting into the settings form is where the patterns put it.
    std::string expected = patternRewrite(v.configRef, t, "${setting:", "}");
    // Works on the output of the first rewriting, so a text with both kinds of config mark has
    // both replaced. The group is the white space before the colon: "takes-config" in quotes
    // followed by " :" becomes "takes-settings" in quotes followed by " :".
    expected = patternRewrite(v.takesConfigKey, expected, "\"takes-settings\"", ":");
    // Also covers samples without a config mark: neither pattern matches, so expected is still the
    // sample itself.
    EXPECT_EQ(toSettingsForm(t).Text, expected);
    // And the way back, in a sentence's words.
    std::string back = patternRewrite(v.settingRef, t, "${config:", "}");
    // In a sentence the bare word is replaced wherever it stands, with no quotes or colon
    // required, so a plain search takes the place of the pattern. Searching again from the same
    // position is enough to make progress, because the replacement does not contain the word
    // searched for.
    for (size_t at = back.find("takes-settings"); at != std::string::npos; at = back.find("takes-settings", at)) {
      back.replace(at, std::string_view("takes-settings").size(), "takes-config");
    }
    // Run on the raw sample, not on its settings form, so a config reference already in the sample
    // has to come through unchanged.
    EXPECT_EQ(inConfigWords(t), back);
  }
}

// Two paths show in the expected texts. With a top-level "settings" member the object is encoded
// anew, which sorts and compacts it; without one only the marks change and the author's spacing
// survives.
TEST(SettingsForm, ConfigFormMovesTheSettingsMemberAndRewritesItsWords) {
  struct Case {
    std::string text;
    std::string config;
  };
  // In the first row "module" stands first in the input but "config" leads the output, since the
  // members are sorted after the renaming. Within the resource, "takes-config" still precedes
  // "content": the sorting does not reach into member values.
  const std::vector<Case> cases = {
      // The settings become "config", and the members come out sorted and
      // compact; a member's own members keep their order.
      {R"({"module":"m", "settings":{"port":{"type":"number"}},)"
       R"("resources":[{"takes-settings":true,"content":"${setting:port}"}]})",
       R"({"config":{"port":{"type":"number"}},"module":"m",)"
       R"("resources":[{"takes-config":true,"content":"${config:port}"}]})"},
      // Without a settings member the text keeps its layout and order.
      {R"({"module":"m",  "z":1, "a":"${setting:k}", "r":{"takes-settings" :1}})",
       R"({"module":"m",  "z":1, "a":"${config:k}", "r":{"takes-config" :1}})"},
      // The settings replace a config member.
      {R"({"config":{"old":{}},"settings":{"new":{}}})", R"({"config":{"new":{}}})"},
      // Re-encoding escapes what the writer escapes.
      {R"({"settings":{"a":{"description":"<b> & ${setting:a}"}}})",
       R"({"config":{"a":{"description":"\u003cb\u003e \u0026 ${config:a}"}}})"},
      {"null", "null"},
  };
  // The success check is an ASSERT because the result is dereferenced right after it; an EXPECT
  // would carry on and read a value that is not there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::string> got = toConfigForm(c.text);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, c.config);
  }
  // An array, a second value behind the object, a bare string, an empty text and a cut-off object.
  // The string holds a placeholder that could be rewritten, yet it must fail as well: the text's
  // shape decides, not its marks. The value null is the exception and is accepted above.
  for (std::string_view bad : {"[1]", R"({"settings":{}} {})", R"("${setting:a}")", "", "{"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(toConfigForm(bad));
  }
}

// Follows one text the whole way round: marks to the settings form, the member renamed by hand,
// then back through toConfigForm. The text must start out compact and sorted, because the way back
// re-encodes it and could not restore another layout.
TEST(SettingsForm, BothConversionsUndoEachOther) {
  // A config-form text whose members are already sorted comes back byte for
  // byte once its "config" member is put back under "settings", which is
  // the manifest reader's part.
  const std::string config =
      R"({"config":{"port":{"type":"number","default":8080}},"module":"m",)"
      R"("resources":[{"content":"listen ${config:port}","id":"f","takes-config":true,"type":"file"}]})";
  // The reference and the resource's member are converted in this step, but the top-level "config"
  // member is left alone, which is why the test renames it below.
  SettingsFormText read = toSettingsForm(config);
  EXPECT_EQ(read.Forms.Config, (Texts{kConfigRef, kTakesConfig}));
  // The values are held as raw JSON, so the bytes inside them, such as "type" before "default",
  // are carried along without being sorted. The map orders the top-level names only.
  std::map<std::string, json::Raw> members;
  ASSERT_TRUE(json::Unmarshal(read.Text, members));
  // Copies the value before the old name is erased; in the other order at("config") would throw.
  members["settings"] = members.at("config");
  members.erase("config");
  std::string settings = *toJson(members);
  // "settings" now sorts behind "resources", where "config" had come first. The return trip must
  // move it back to the front.
  EXPECT_EQ(settings,
            R"({"module":"m","resources":[{"content":"listen ${setting:port}","id":"f","takes-settings":true,)"
            R"("type":"file"}],"settings":{"port":{"type":"number","default":8080}}})");
  // Takes the re-encoding path, since the text has a top-level "settings" member.
  Result<std::string> back = toConfigForm(settings);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, config);
}

// A sentence is not JSON, so "takes-settings" is replaced with or without quotes, and twice when
// it stands twice without a gap. References still have to keep the key grammar: ${setting:Bad} has
// an upper-case letter and stays.
TEST(SettingsForm, ProblemsAreWordedInTheConfigForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x's takes-settings names ${setting:a}", "x's takes-config names ${config:a}"},
      {R"(x's resource f says "takes-settings": true and ${setting:a}, ${setting:b.c})",
       R"(x's resource f says "takes-config": true and ${config:a}, ${config:b.c})"},
      {"takes-settingstakes-settings", "takes-configtakes-config"},
      {"${setting:Bad} stays", "${setting:Bad} stays"},
      {"nothing to change", "nothing to change"},
  };
  // The sentence is streamed into the failure message because this loop sets no trace.
  for (const auto& [sentence, words] : cases) EXPECT_EQ(inConfigWords(sentence), words) << sentence;
}

// Sets the marks by hand instead of reading a manifest, so that each of the three states can be
// checked alone: config marks only, both, settings marks only.
TEST(SettingsForm, AMixedManifestHasOneProblemNamingItsMarks) {
  Manifest m;
  m.Module = "shop";
  m.forms.Config = {kConfigRef, std::string(kConfigMemberMark)};
  EXPECT_TRUE(DeclaresConfig(m));
  // Config marks alone are no mixture, however many of them there are.
  EXPECT_EQ(MixedFormProblems(m), Texts{});
  // One settings mark is enough to make the mixture. The sentence opens with the module's name and
  // lists the marks of each form in the order of its list.
  m.forms.Settings = {std::string(kSettingsMemberMark)};
  EXPECT_EQ(MixedFormProblems(m),
            Texts{"shop mixes the config form (${config:…}, config) with the settings form (settings): a module uses "
                  "one form or the other, never both; write config, takes-config and ${config:<key>} throughout "
                  "(dalme/hq ADR 0348 §1)"});
  // With the config marks gone the remaining settings mark raises no problem, and the manifest no
  // longer counts as written in the config form.
  m.forms.Config.clear();
  EXPECT_FALSE(DeclaresConfig(m));
  EXPECT_EQ(MixedFormProblems(m), Texts{});
}

// A declaration stores no form; the writer derives it from the members that are set. The form
// shows in the order of the output: "default" comes second in the settings form, but behind
// "predefined" in the config form.
TEST(SettingDeclaration, IsWrittenInTheFormItsOwnMembersChoose) {
  // Builds a number from its literal text, which is how the values of an enum or a default are
  // given here.
  auto number = [](std::string_view literal) { return json::Any::Number(std::string(literal)); };
  struct Case {
    std::string name;
    SettingDeclaration decl;
    std::string written;
  };
  // Sets the config form's members and leaves Kind and Why empty, so the whole config order can be
  // seen in one output.
  SettingDeclaration full;
  full.Type = "number";
  full.Description = "the port";
  full.Enum = {number("80"), number("8080")};
  full.Minimum = 1;
  full.Maximum = 65535;
  full.Pattern = "^[0-9]+$";
  full.Trusted = true;
  full.Predefined = "port";
  full.Default = number("8080");
  full.Required = true;
  full.Runtime = true;
  // A default of false and a minimum of 0 must be written. A writer that took them for unset would
  // lose them, and the declaration would not read back equal.
  SettingDeclaration falsy;
  falsy.Type = "boolean";
  falsy.Default = json::Any::Bool(false);
  falsy.Minimum = 0;
  // Kind, default and why, with no member that belongs to the config form alone.
  SettingDeclaration preference;
  preference.Kind = "preference";
  preference.Default = number("8080");
  preference.Why = "the port people know";
  // Why without Kind still selects the settings form, which then writes "kind" and "default" even
  // though they are empty, as "" and null. The type follows behind them.
  SettingDeclaration whyOnly;
  whyOnly.Why = "w";
  whyOnly.Type = "number";
  SettingDeclaration described;
  described.Type = "string";
  described.Description = "the greeting";
  const std::vector<Case> cases = {
      {"type and description", described, R"({"type":"string","description":"the greeting"})"},
      {"settings form", preference, R"({"kind":"preference","default":8080,"why":"the port people know"})"},
      {"a why alone chooses the settings form", whyOnly, R"({"kind":"","default":null,"why":"w","type":"number"})"},
      {"nothing set", SettingDeclaration{}, "{}"},
      {"config form order", full,
       R"({"type":"number","description":"the port","enum":[80,8080],"minimum":1,"maximum":65535,)"
       R"("pattern":"^[0-9]+$","trusted":true,"predefined":"port","default":8080,"required":true,"runtime":true})"},
      {"false and zero are values", falsy, R"({"type":"boolean","minimum":0,"default":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> written = toJson(c.decl);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, c.written);
    // Either form reads back into the same declaration.
    SettingDeclaration back;
    // Strict reading refuses unknown members, so this also shows that the writer produces no name
    // the reader does not know. For the row with "default":null the null must come back as an
    // unset default, or the comparison below fails.
    ASSERT_TRUE(json::UnmarshalStrict(*written, back));
    EXPECT_EQ(back, c.decl);
  }
  // Inside a manifest each declaration chooses for itself.
  Manifest m;
  m.Module = "m";
  // One declaration of each form in the same map, so a form chosen once for the whole manifest
  // would get one of them wrong.
  m.Settings = {{"a", preference}, {"b", described}};
  EXPECT_EQ(*marshalFields(m),
            R"({"module":"m","settings":{"a":{"kind":"preference","default":8080,"why":"the port people know"},)"
            R"("b":{"type":"string","description":"the greeting"}}})");
}

// Starts from a declaration that is not config-shaped and sets one member at a time, so each
// member has to be enough by itself.
TEST(SettingDeclaration, ConfigShapedMeansAConfigOnlyMemberIsSet) {
  // Minimum and maximum are set to 0 on purpose: what counts is that the member is present, not
  // that its value differs from zero.
  const std::vector<std::pair<std::string, std::function<void(SettingDeclaration&)>>> configOnly = {
      {"type", [](SettingDeclaration& d) { d.Type = "number"; }},
      {"description", [](SettingDeclaration& d) { d.Description = "x"; }},
      {"enum", [](SettingDeclaration& d) { d.Enum = {json::Any::String("a")}; }},
      {"minimum", [](SettingDeclaration& d) { d.Minimum = 0; }},
      {"maximum", [](SettingDeclaration& d) { d.Maximum = 0; }},
      {"pattern", [](SettingDeclaration& d) { d.Pattern = "x"; }},
      {"trusted", [](SettingDeclaration& d) { d.Trusted = true; }},
      {"predefined", [](SettingDeclaration& d) { d.Predefined = "x"; }},
      {"required", [](SettingDeclaration& d) { d.Required = true; }},
      {"runtime", [](SettingDeclaration& d) { d.Runtime = true; }},
  };
  // Kind, default and why are all set here and must not count, alone or together.
  SettingDeclaration preference;
  preference.Kind = "preference";
  preference.Default = json::Any::String("x");
  preference.Why = "w";
  EXPECT_FALSE(configShaped(preference));
  for (const auto& [member, set] : configOnly) {
    // A fresh copy for each member; on a shared one the first member set would make all later
    // checks pass.
    SettingDeclaration d = preference;
    set(d);
    EXPECT_TRUE(configShaped(d)) << member;
  }
}

}  // namespace
}  // namespace vorl::sdk::catalogue
