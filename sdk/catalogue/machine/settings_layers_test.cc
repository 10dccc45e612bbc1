/*
 * Checks how settings layers are laid over base values, filled into placeholders and refused. One
 * table of cases drives the three entry points and compares either the resulting JSON or the whole
 * error sentence. A randomized test then holds the filling against a second, simpler
 * implementation, filledByPattern, on texts built from pieces that nearly form placeholders. The
 * remaining tests call the helpers directly: merging, finding vault-filled texts and printing
 * values as text, the first two also on a value nested 5000 levels deep.
 */
#include "sdk/catalogue/machine/settings_layers.h"

#include <gtest/gtest.h>
#include <random>

#include "platform/text/text.h"
#include "sdk/catalogue/document/setting_refs.h"
#include "sdk/catalogue/testing/layer_test_util.h"

namespace vorl::sdk::catalogue {
namespace {

// Picks the function a case runs. Merge stands for the lower-case settle, which merges and leaves
// the placeholders unfilled; Settle fills without merging, and Overridden does both.
enum class Entry { Settle, Overridden, Merge };

// Handed to overridden and settle, whose refusals name the contribution with it. Settle takes no
// such argument, and its refusals say "what is served" instead.
constexpr std::string_view kWhat = "web contributing to route";

// Builds the full refusal for a layer that would replace a vault-filled text, from the layer's
// From and the path of that text. The result is compared for equality, so it must match the
// produced sentence to the last character.
std::string vaultRefused(std::string_view from, std::string_view at) {
  return std::string(from) + " sets \"" + std::string(at) + "\" on " + std::string(kWhat) +
         ", which the vault fills (${secret:…}); a secret comes from the vault, never from a setting (dalme/hq issues "
         "342, 610)";
}

TEST(SettingsLayers, MergesAndFillsOrRefusesWithOneSentence) {
  // Each case gives the layers in order of precedence, weakest first, so swapping two layers that
  // set the same key changes what is wanted.
  const struct {
    std::string_view name;
    Entry entry;
    std::string_view base;
    std::vector<Layer> layers;
    // The values as JSON, or the error's text.
    std::string want;
  } cases[] = {
      {"an address from the defaults and a later layer",
       Entry::Settle,
       R"({"address":"${setting:host}:${setting:port}","tls":true})",
       {defaultsOf(R"({"port":8080})"), layerOf("node n1", R"({"host":"db"})")},
       R"({"address":"db:8080","tls":true})"},
      {"the later layer wins in the fill",
       Entry::Settle,
       R"({"a":"${setting:k}"})",
       {defaultsOf(R"({"k":1})"), layerOf("node n1", R"({"k":2})")},
       R"({"a":"2"})"},
      {"the later layer wins in the merge, the defaults layer merges nothing",
       Entry::Overridden,
       R"({"k":"x","j":"y"})",
       {defaultsOf(R"({"j":"d"})"), layerOf("node n1", R"({"k":"z"})")},
       R"({"j":"y","k":"z"})"},
      {"a placeholder only the defaults set",
       Entry::Settle,
       R"({"a":"v${setting:k}"})",
       {defaultsOf(R"({"k":"1"})")},
       R"({"a":"v1"})"},
      {"a placeholder nothing sets, beside the defaults alone",
       Entry::Settle,
       R"({"address":"${setting:host}"})",
       {defaultsOf(R"({"port":8080})")},
       "what is served says ${setting:host} for \"address\", and nothing sets \"host\" — an operator's value is the "
       "assignment's, never the definition's (dalme/hq ADR 0112); no setting is set for this module"},
      {"a placeholder nothing sets, with the keys set today",
       Entry::Overridden,
       R"({"x":"${setting:c}"})",
       {defaultsOf(R"({"d":1})"), layerOf("the vorl", R"({"b":1,"a":2})"), layerOf("node n1", R"({"a":3})")},
       std::string(kWhat) +
           " says ${setting:c} for \"x\", and nothing sets \"c\" — an operator's value is the assignment's, never the "
           "definition's (dalme/hq ADR 0112); set today: a, a, b"},
      {"a layer key the base lacks is not merged, yet fills",
       Entry::Overridden,
       R"({"x":"${setting:extra}"})",
       {layerOf("node n1", R"({"extra":"e","other":1})")},
       R"({"x":"e"})"},
      {"ports are never replaced",
       Entry::Merge,
       R"({"ports":[80],"p":1})",
       {layerOf("node n1", R"({"ports":[9090],"p":2,"new":true})")},
       R"({"new":true,"p":2,"ports":[80]})"},
      {"ports are never replaced, restricted too",
       Entry::Overridden,
       R"({"ports":[80]})",
       {layerOf("node n1", R"({"ports":[9090]})")},
       R"({"ports":[80]})"},
      {"an object merges beside a vault-filled member",
       Entry::Overridden,
       R"({"tls":{"cert":"${secret:tls-cert}","mode":"on"}})",
       {layerOf("node n1", R"({"tls":{"mode":"off"}})")},
       R"({"tls":{"cert":"${secret:tls-cert}","mode":"off"}})"},
      {"an object replacing the vault-filled member",
       Entry::Overridden,
       R"({"tls":{"cert":"${secret:tls-cert}","mode":"on"}})",
       {layerOf("node n1", R"({"tls":{"cert":"mine"}})")},
       vaultRefused("node n1", "tls.cert")},
      {"a text replacing an object that holds a vault-filled member",
       Entry::Overridden,
       R"({"tls":{"cert":"${secret:tls-cert}","mode":"on"}})",
       {layerOf("node n1", R"({"tls":"plain"})")},
       vaultRefused("node n1", "tls.cert")},
      {"a list whose second item is vault-filled",
       Entry::Merge,
       R"({"hosts":[{"password":"x"},"${secret:db}"]})",
       {layerOf("node n2", R"({"hosts":[]})")},
       vaultRefused("node n2", "hosts[1]")},
      {"numbers and switches fill as plain text",
       Entry::Settle,
       R"({"a":"${setting:p}","b":"${setting:r}","c":"${setting:on}","d":"${setting:none}"})",
       {layerOf("node n1", R"({"p":8080,"r":0.5,"on":true,"none":null})")},
       R"({"a":"8080","b":"0.5","c":"true","d":""})"},
      {"a filled value that completes a later placeholder with the text behind it",
       Entry::Settle,
       R"({"a":"${setting:x}ting:y} ${setting:y}"})",
       {layerOf("node n1", R"({"x":"${set","y":"Y"})")},
       R"({"a":"Y Y"})"},
      {"a filled value that completes a later placeholder with the text before it",
       Entry::Settle,
       R"({"a":"${sett${setting:x}:y} ${setting:y}"})",
       {layerOf("node n1", R"({"x":"ing","y":"Y"})")},
       R"({"a":"Y Y"})"},
      {"placeholders nested in a list or an object stay",
       Entry::Settle,
       R"({"l":["${setting:p}"],"o":{"x":"${setting:p}"}})",
       {layerOf("node n1", R"({"p":1})")},
       R"({"l":["${setting:p}"],"o":{"x":"${setting:p}"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Values base = valuesOf(c.base);
    // A copy taken before the call, since comparing base with itself afterwards could not show a
    // change made through a shared reference.
    const Values before = base;
    Result<Values> got = c.entry == Entry::Settle       ? Settle(base, c.layers)
                         : c.entry == Entry::Overridden ? overridden(base, c.layers, kWhat)
                                                        : settle(base, c.layers, kWhat);
    // Success and failure are folded into one text, so a case that fails unexpectedly shows its
    // error sentence in the mismatch. The JSON comes out with sorted keys: a base written as k, j
    // is wanted as j, k.
    EXPECT_EQ(got ? jsonOf(*got) : got.error().Text(), c.want);
    EXPECT_EQ(base, before) << "the base is never changed";
  }
}

// The fill as the vocabulary's settingRef pattern reads a text: the keys
// settingsUsed finds, each replaced over what the keys before it wrote; the
// key that nothing sets, when one does not.
std::string filledByPattern(const std::string& text, const std::vector<Layer>& layers) {
  std::string out = text;
  // The keys are taken from the original text, not from out. With x set to "${set", the text
  // "${setting:x}ting:y} ${setting:y}" yields x and y; filling x gives "${setting:y}
  // ${setting:y}", and filling y then gives "Y Y".
  for (const std::string& key : settingsUsed(text)) {
    const platform::json::Any* set = nullptr;
    // The loop runs on after a match so that the last layer holding the key wins, the defaults
    // layer counting like the others.
    for (const Layer& layer : layers) {
      if (auto found = layer.Values.find(key); found != layer.Values.end()) set = &found->second;
    }
    // Only a fragment of the real refusal, which the caller looks for inside the whole sentence.
    if (set == nullptr) return "nothing sets \"" + key + "\"";
    const std::string from = "${setting:" + key + "}", to = plainly(*set);
    std::string next;
    size_t start = 0;
    // The search goes on behind each match in out, and what is written goes to next. A value that
    // contains its own placeholder, such as a set to "${setting:a}", is therefore put in once and
    // does not loop.
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, start)) {
      next.append(out, start, at - start).append(to);
      start = at + from.size();
    }
    // Adds the tail behind the last match; when nothing matched, start is still 0 and the whole
    // text is copied.
    out = next.append(out, start);
  }
  return out;
}

// Texts made of pieces that come close to a placeholder, and values that
// complete or open one, filled as the pattern fills them.
TEST(SettingsLayers, FillsWhatTheSettingPatternFinds) {
  // The pieces, parted by "|".
  const std::vector<std::string_view> pieces = platform::text::Split(
      "${setting:|${setting:a}|${setting:b}|${setting:c.d_e-1}|${setting:Up}|${setting:}|${setting:-a}|${setting:z}|"
      "${setting:a|${|$|{|}|setting:|ting:b}|a|b|-|_|.|:| |\xc3\xa9|\n|${secret:a}",
      "|");
  // Written as JSON, so the quoted ones are texts and the bare ones a number or null. Several are
  // halves of a placeholder: "${set" before a piece "ting:b}" makes "${setting:b}" only once it is
  // filled.
  const std::string_view values[] = {
      R"("A")", R"("${set")", R"("ting:b}")", R"("ing")", R"("${setting:b}")", R"("${setting:a}")",
      "8080",   "0.5",        "null",         R"("}")",   R"("${")",           R"("${setting:c.d_e-1}")"};
  // The fixed seed repeats the same trials on each run of a build, so a failing text can be
  // reproduced.
  std::mt19937 random(38);
  auto pick = [&](auto& from) { return from[random() % std::size(from)]; };
  for (int trial = 0; trial < 5000; ++trial) {
    std::string text;
    for (size_t n = 1 + random() % 8; n > 0; --n) text += pick(pieces);
    // The defaults set a and the node layer sets b and c.d_e-1. No layer sets z, so a text holding
    // "${setting:z}" leads to the refusal branch.
    const std::vector<Layer> layers = {defaultsOf(std::string(R"({"a":)") + std::string(pick(values)) + "}"),
                                       layerOf("node n1", std::string(R"({"b":)") + std::string(pick(values)) +
                                                              R"(,"c.d_e-1":)" + std::string(pick(values)) + "}")};
    Values base;
    base["t"] = platform::json::Any::String(text);
    Result<Values> got = Settle(base, layers);
    const std::string want = filledByPattern(text, layers);
    SCOPED_TRACE(text);
    if (got) {
      EXPECT_EQ(got->at("t").AsString(), want);
    } else {
      // The whole sentence also names the text and the keys set today, so only the part about the
      // unset key is compared.
      EXPECT_NE(got.error().Text().find(want), std::string::npos) << got.error().Text();
    }
  }
}

// Objects merge at each depth, while a null, a list or a number laid over a value replaces it
// whole.
TEST(SettingsLayers, MergeValueLaysObjectsOverObjectsDeeply) {
  EXPECT_EQ(mergeValue(anyOf(R"({"a":{"b":1,"c":{"d":1}},"e":1})"), anyOf(R"({"a":{"c":{"f":2}},"e":null})")),
            anyOf(R"({"a":{"b":1,"c":{"d":1,"f":2}},"e":null})"));
  EXPECT_EQ(mergeValue(anyOf(R"({"a":1})"), anyOf("[1]")), anyOf("[1]"));
  EXPECT_EQ(mergeValue(anyOf("null"), anyOf(R"({"a":1})")), anyOf(R"({"a":1})"));
  // Only what the layer names is looked at: the vault-filled sibling stays.
  EXPECT_EQ(secretReplacedBy(nullptr, anyOf(R"("x")"), "k"), "");
  const platform::json::Any base = anyOf(R"({"a":{"x":"${secret:s}","y":1},"b":["ok",{"p":"${secret:t}"}]})");
  EXPECT_EQ(secretReplacedBy(&base, anyOf(R"({"a":{"y":2}})"), "v"), "");
  // The value names b first, yet the path under a is reported: the order written in the JSON does
  // not decide which text is found first.
  EXPECT_EQ(secretReplacedBy(&base, anyOf(R"({"b":1,"a":{"x":2}})"), "v"), "v.a.x");
  // A number over a list replaces the entire list, so its items are searched too and the second
  // one's member p is found.
  EXPECT_EQ(secretReplacedBy(&base, anyOf(R"({"b":1})"), "v"), "v.b[1].p");
}

// Recursion with one call per level would need thousands of frames here. Parsing and comparing the
// value run at the same depth.
TEST(SettingsLayers, NestedMergesNeedNoDeepCallStack) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += R"({"a":)";
  deep += R"("${secret:s}")";
  for (int i = 0; i < 5000; ++i) deep += '}';
  const platform::json::Any value = anyOf(deep);
  EXPECT_EQ(mergeValue(value, value), value);
  // The path is "k" followed by ".a" 5000 times, which makes 1 + 2 * 5000 = 10001 characters.
  EXPECT_EQ(secretReplacedBy(&value, value, "k").size(), 1 + 2 * 5000);
}

// The cases mark the edges: a fraction is rounded to six digits and loses trailing zeros, a
// negative number that rounds to zero loses its sign, and 1e300 prints the exact digits of the
// nearest double rather than a one and 300 zeros.
TEST(SettingsLayers, PlainlyPrintsValuesAsText) {
  const struct {
    std::string_view json, want;
  } cases[] = {
      {"3.0", "3"},
      {"2.50", "2.5"},
      {"-3", "-3"},
      {"0.1234567", "0.123457"},
      {"-0", "0"},
      {"-0.0000001", "0"},
      {"0.0000004", "0"},
      {"1e300",
       "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864"
       "0437044438328838781769425232353604305756447921847867069828483872009265758037378302337947880900593689"
       "53234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160"},
      {"18446744073709551616", "18446744073709551616"},
      {"false", "false"},
      {"null", ""},
      {R"("text")", "text"},
      {R"({"b":1,"a":[1,"x"]})", "map[a:[1 x] b:1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(plainly(anyOf(c.json)), c.want) << c.json;
}

}  // namespace
}  // namespace vorl::sdk::catalogue
