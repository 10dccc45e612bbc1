/*
 * Builds the verb records and the JSON input schemas that the seat tables are made of. A table
 * calls schema for an object of text properties, may pass the result through listed or
 * withHolders, which take it by value and answer the changed copy, and hands the outcome to
 * servedVerb. No state is kept between calls. A table that names an unknown switch or list ends
 * the process rather than getting an error back.
 */
#include "sdk/catalogue/seats/verbs.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace vorl::sdk::catalogue {

using json::Any;

namespace {

// A table that names a switch or a list it does not have is a fault of the
// program, met while the tables are built and before anything else runs.
[[noreturn]] void stopAtStart(std::string_view why, std::string_view name) {
  // A string_view need not end in a null byte, so each text is printed by its length, which %.*s
  // takes as an int.
  std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(why.size()), why.data(), static_cast<int>(name.size()),
               name.data());
  std::abort();
}

Any textProperty(std::string description) {
  Any p = Any::Object();
  p.Set("type", Any::String("string"));
  p.Set("description", Any::String(std::move(description)));
  return p;
}

Any texts(const Texts& items) {
  std::vector<Any> out;
  out.reserve(items.size());
  for (const std::string& t : items) out.push_back(Any::String(t));
  return Any::Array(std::move(out));
}

}  // namespace

Verb servedVerb(std::string_view name, std::string_view description, Values input, Texts replaces, bool optional) {
  Verb v;
  v.Name = name;
  v.Description = description;
  v.Input = std::move(input);
  v.Optional = optional;
  v.Replaces = std::move(replaces);
  return v;
}

Values schema(const Properties& properties, const Texts& required, const Texts& switches) {
  // Switches are checked before anything is built: the loop below only matches them against
  // properties that exist, so a misspelt one would otherwise be dropped without a word.
  for (const std::string& s : switches) {
    if (!properties.contains(s)) stopAtStart("a switch that is not a property: ", s);
  }
  Any props = Any::Object();
  for (const auto& [name, description] : properties) {
    Any p = textProperty(description);
    for (const std::string& s : switches) {
      if (s == name) {
        // These are the texts "true" and "false", not booleans, since the property's type stays
        // "string".
        p.Set("enum", texts({"true", "false"}));
        break;
      }
    }
    props.Set(name, std::move(p));
  }
  Values out;
  out.emplace("type", Any::String("object"));
  out.emplace("properties", std::move(props));
  if (!required.empty()) out.emplace("required", texts(required));
  return out;
}

Values listed(Values input, const Texts& names) {
  auto props = input.find("properties");
  for (const std::string& name : names) {
    Any* old = props == input.end() ? nullptr : props->second.Find(name);
    if (old == nullptr || !old->IsObject()) stopAtStart("a list that is not a property: ", name);
    Any list = Any::Object();
    list.Set("type", Any::String("array"));
    Any items = Any::Object();
    items.Set("type", Any::String("string"));
    list.Set("items", std::move(items));
    // Find points into the old property, so the description is copied out before that property is
    // overwritten below.
    if (const Any* description = old->Find("description")) list.Set("description", *description);
    *old = std::move(list);
  }
  return input;
}

Values vaultIntake(const Properties& first) {
  Properties all = {
      {"call", "the second step: the call the first step answered"},
      {"sealed", "the second step: the value sealed to the call's key — never the value"},
  };
  // The caller's properties win: a first step that describes "call" itself keeps its own text.
  for (const auto& [name, description] : first) all.insert_or_assign(name, description);
  // Nothing can be required, because each step sends only its own properties and one schema has to
  // admit both.
  return schema(all);
}

Values withHolders(Values input) {
  Any item = Any::Object();
  item.Set("type", Any::String("object"));
  Any itemProps = Any::Object();
  itemProps.Set("node", textProperty("the holder's machine"));
  itemProps.Set("module", textProperty("the consuming module"));
  item.Set("properties", std::move(itemProps));

  Any holders = Any::Object();
  holders.Set("type", Any::String("array"));
  holders.Set(
      "description",
      Any::String("the provision's holders from that provider, each {node, module}: its tool may answer a value "
                  "for each, kept as that holder's own and handed to it alone"));
  holders.Set("items", std::move(item));
  // Needs an input that already has "properties", as schema makes it; the new property is set
  // beside the others and "required" is left alone.
  input["properties"].Set("holders", std::move(holders));
  return input;
}

}  // namespace vorl::sdk::catalogue
