#include "sdk/catalogue/document/value_validation.h"

#include <algorithm>
#include <optional>

#include "platform/fmt/fmt.h"
#include "platform/regex/regex.h"

namespace vorl::sdk::catalogue {

namespace {

using platform::fmt::Sprintf;

// Same kind and same value; numbers compare as floats, texts byte for byte.
// Objects and lists compare member by member as written.
bool sameValue(const json::Any& a, const json::Any& b) {
  if (a.Kind() != b.Kind()) return false;
  if (a.Kind() == json::Kind::Number) return a.AsDouble() == b.AsDouble();
  return a == b;
}

}  // namespace

bool ofType(const json::Any& value, std::string_view type) {
  switch (value.Kind()) {
    case json::Kind::Number: return type == "number";
    case json::Kind::String: return type == "string";
    case json::Kind::Bool: return type == "boolean";
    case json::Kind::Object: return type == "object";
    case json::Kind::Array: return type == "list";
    case json::Kind::Null: return false;
  }
  return false;
}

Texts validationProblems(const SettingDeclaration& d) {
  Texts problems;
  const std::string& type = d.Type;
  if (!d.Enum.empty() && type != "number" && type != "string") {
    problems.push_back(Sprintf("an enum is for a number or a string, and this is a %s", type));
  }
  if ((d.Minimum || d.Maximum) && type != "number") {
    problems.push_back(Sprintf("a minimum or maximum is for a number, and this is a %s", type));
  }
  if (d.Minimum && d.Maximum && *d.Minimum > *d.Maximum) {
    problems.push_back(Sprintf("its minimum %v is above its maximum %v", *d.Minimum, *d.Maximum));
  }
  // The pattern must match a whole value, so it is compiled anchored; the
  // engine's error speaks of the anchored expression.
  std::optional<platform::regex::Regex> pattern;
  if (!d.Pattern.empty()) {
    if (type != "string") problems.push_back(Sprintf("a pattern is for a string, and this is a %s", type));
    Result<platform::regex::Regex> compiled = platform::regex::Regex::Compile("^(?:" + d.Pattern + ")$");
    if (compiled) {
      pattern = std::move(*compiled);
    } else {
      problems.push_back(Sprintf("its pattern %q is not a regular expression: %v", d.Pattern, compiled.error()));
    }
  }
  for (const json::Any& member : d.Enum) {
    if (!ofType(member, type)) problems.push_back(Sprintf("its enum holds %v, which is not a %s", member, type));
  }
  const json::Any& value = d.Default;
  if (value.IsNull()) return problems;
  if (!ofType(value, type)) {
    if (!type.empty()) problems.push_back(Sprintf("its default %v is not a %s", value, type));
    return problems;
  }
  if (!d.Enum.empty() &&
      std::none_of(d.Enum.begin(), d.Enum.end(), [&](const json::Any& member) { return sameValue(member, value); })) {
    problems.push_back(Sprintf("its default %v is not one of %v", value, d.Enum));
  }
  if (value.Kind() == json::Kind::Number) {
    double number = value.AsDouble().value_or(0);
    if (d.Minimum && number < *d.Minimum) {
      problems.push_back(Sprintf("its default %v is below its minimum %v", value, *d.Minimum));
    }
    if (d.Maximum && number > *d.Maximum) {
      problems.push_back(Sprintf("its default %v is above its maximum %v", value, *d.Maximum));
    }
  }
  if (value.Kind() == json::Kind::String && pattern && !pattern->FullMatch(value.AsString())) {
    problems.push_back(Sprintf("its default %q does not match its pattern %q", value.AsString(), d.Pattern));
  }
  return problems;
}

}  // namespace vorl::sdk::catalogue
