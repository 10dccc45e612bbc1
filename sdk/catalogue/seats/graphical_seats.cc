/*
 * Builds the catalogue entries for a machine's graphical session: the seats, the verbs they
 * answer, and the shape of the blocks shown on the bar. The seat list and the verb lookup are tied
 * together by the seat names alone, so a renamed seat has to change in both. The bar seat hands
 * out the block shape, which carries a check and a state reader as plain functions; both work on
 * one decoded block and keep nothing between calls. The check takes the kinds and their options
 * from the shared vocabulary, so a kind added there is accepted here without a change to the
 * loops.
 */
#include "sdk/catalogue/seats/graphical_seats.h"

#include <array>
#include <cmath>
#include <string_view>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/seats/seat_verbs.h"
#include "sdk/catalogue/seats/verbs.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

using json::Any;
using platform::fmt::Sprintf;

namespace {

// The order here is the order of the seats handed out, and the tests reach the bar by its
// position, index 8. The names are compared as exact text further down.
constexpr std::array<std::string_view, 11> kSessionSeats = {
    "node-login-manager", "node-display-server", "node-display-session", "node-terminal-emulator",
    "node-launcher",      "node-notifier",       "node-lock-screen",     "node-clipboard",
    "node-bar",           "node-compositor",     "node-secret-service",
};

// The message for an unknown field spells these names out by hand, so a field added here has to be
// added to that text too.
constexpr std::array<std::string_view, 5> kBlockFields = {"bar", "place", "order", "shows", "options"};

// Names as a choice: "a", "a or b", "a, b or c"; "nothing" for none.
std::string choice(const std::vector<std::string_view>& names) {
  // front() on an empty list is undefined, so this return has to come first; a kind without
  // options then reads "it takes nothing".
  if (names.empty()) return "nothing";
  std::string out(names.front());
  for (size_t i = 1; i < names.size(); ++i) {
    // The last name is joined with "or" and those before it with a comma: for a, b, c the text
    // grows from "a" to "a, b" to "a, b or c".
    out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

// Text made of blanks alone does not count as text. The kind is tested first, so AsString is
// reached for strings alone.
bool isText(const Any& v) { return v.Kind() == json::Kind::String && !platform::fmt::TrimSpace(v.AsString()).empty(); }

// Judges the number's value and not its spelling: 1e2 passes as 100, while 2.5 fails and the
// string "5" is refused by its kind.
bool isSeconds(const Any& v) {
  if (v.Kind() != json::Kind::Number) return false;
  std::optional<double> d = v.AsDouble();
  // A number that gives no double is refused before it is read. Both ends of the range are
  // allowed, so 1 and 86400 pass and 0 and 86401 do not.
  return d && std::floor(*d) == *d && *d >= 1 && *d <= 86400;
}

// Makes one example block for the shape, placed at the bottom bar's status side.
Values block(std::string shows, Values options) {
  Values b = {
      {"bar", Any::String("bottom")}, {"place", Any::String("status")}, {"shows", Any::String(std::move(shows))}};
  // Without options the member is left out altogether, so the first battery example shows the
  // shortest block that passes the check.
  if (!options.empty()) {
    Any o = Any::Object();
    for (auto& [k, v] : options) o.Set(k, std::move(v));
    b.emplace("options", std::move(o));
  }
  return b;
}

// The input with the named property limited to the values, in order.
Values withEnum(Values input, std::string_view property, const Texts& values) {
  // The pointer leads into input itself, so setting the enum changes the object that is returned.
  // The input should come from schema with its properties filled in; a property it does not have
  // leaves the input as it was.
  Any* p = input["properties"].Find(property);
  std::vector<Any> listed;
  listed.reserve(values.size());
  for (const std::string& value : values) listed.push_back(Any::String(value));
  if (p != nullptr) p->Set("enum", Any::Array(std::move(listed)));
  return input;
}

// The launcher's menu takes a list of lines, which schema does not make.
Values menuInput() {
  // The objects are built from the inside out, since each is moved into the one that holds it and
  // must be complete by then. Of the two properties choices alone is required.
  Any items = Any::Object();
  items.Set("type", Any::String("string"));
  Any choices = Any::Object();
  choices.Set("type", Any::String("array"));
  choices.Set("items", std::move(items));
  choices.Set("description", Any::String("the lines to choose between, in order"));
  Any prompt = Any::Object();
  prompt.Set("type", Any::String("string"));
  prompt.Set("description", Any::String("what the menu asks (optional)"));
  Any props = Any::Object();
  props.Set("choices", std::move(choices));
  props.Set("prompt", std::move(prompt));
  return {{"type", Any::String("object")},
          {"properties", std::move(props)},
          {"required", Any::Array({Any::String("choices")})}};
}

// The notifier and the clipboard each keep a history of the same form.
Verb historyOf(std::string_view description) {
  // No required list is given, so a caller may leave limit out.
  return servedVerb("history", description, schema({{"limit", "how many (optional, default 20)"}}));
}

}  // namespace

std::vector<Seat> graphicalSessionSeats() {
  std::vector<Seat> seats;
  seats.reserve(kSessionSeats.size());
  for (std::string_view name : kSessionSeats) {
    Seat s;
    s.Name = name;
    s.Scope = "node";
    s.Decision = "dalme/hq ADR 0208";
    // Two of the seats receive something: the display session a config without a shape, and the
    // bar a block with one. The rest keep an empty Receives.
    if (name == "node-display-session") {
      s.Receives.push_back(Receivable{"config", "#", false, nullptr, false});
    } else if (name == "node-bar") {
      // The last value marks the kind as offered, which the display session's config is not.
      s.Receives.push_back(Receivable{"block", "#", false, barBlockShape(), true});
    }
    seats.push_back(std::move(s));
  }
  return seats;
}

// Makes a new shape at each call, shared as const so that its holders cannot alter it.
std::shared_ptr<const Shape> barBlockShape() {
  auto shape = std::make_shared<Shape>();
  // These are the values a holder may pick from for bar and place. The check below looks at the
  // names of these fields and does not compare their values with this list.
  shape->Places = {{"bar", {"bottom", "top"}}, {"place", {"resources", "status"}}};
  shape->Order = "order";
  shape->Check = barBlockProblems;
  // Each example has to pass barBlockProblems. The tests pick the command example and the two
  // state examples by position, so a new one belongs at the end.
  shape->Examples = {
      block("battery", {}),
      block("battery", {{"device", Any::String("BAT0")}}),
      block("command", {{"command", Any::String("echo \"a line\"")}, {"interval", Any::Number("5")}}),
      block("state", {{"state", Any::String("power.draw")}}),
      block("state", {{"state", Any::String("power.draw")}, {"key", Any::String("a-machine")}}),
  };
  shape->Reads = barBlockReads;
  shape->Text = true;
  return shape;
}

// Goes from the field names to the kind shown and then to that kind's options, collecting problems
// instead of stopping at the first. It returns early in two places, where the later steps would
// have nothing to judge against.
Texts barBlockProblems(const Values& data) {
  Texts problems;
  for (const auto& [field, value] : data) {
    bool known = false;
    for (std::string_view f : kBlockFields) known = known || f == field;
    if (!known)
      problems.push_back(Sprintf("a block has no field %q; it has bar, place, order, shows and options", field));
  }

  const auto& barShows = vocabulary().barShows;
  auto shows = data.find("shows");
  // A missing shows, or one that is not text, is looked up as an empty name and so ends in the
  // same report as an unknown kind.
  std::string_view kind = shows != data.end() && shows->second.Kind() == json::Kind::String
                              ? std::string_view(shows->second.AsString())
                              : "";
  auto options = barShows.find(kind);
  if (options == barShows.end()) {
    std::string kinds;
    for (const auto& [k, unused] : barShows) {
      if (!kinds.empty()) kinds += ", ";
      kinds += k;
    }
    // The value is printed as it was given, whatever its kind: a list shows as [state], and an
    // absent field as <nil> through the default Any.
    problems.push_back(
        Sprintf("a block shows %v; it shows one of %s", shows != data.end() ? shows->second : Any(), kinds));
    // Which options are allowed depends on the kind, so for {"shows":"clock","options":5} the kind
    // is reported and the options are not.
    return problems;
  }

  // Stands in for options that were left out, so the loops below run all the same:
  // {"shows":"command"} is still told that command and interval are missing.
  const Any empty = Any::Object();
  const Any* given = &empty;
  if (auto o = data.find("options"); o != data.end()) {
    // An explicit null is refused here as well; leaving the member out is the one way to give no
    // options.
    if (!o->second.IsObject()) {
      problems.push_back("a block's options are an object");
      return problems;
    }
    given = &o->second;
  }

  // The names are views into the vocabulary's table and are gathered in its order, which gives
  // "key or state" for a state block.
  std::vector<std::string_view> taken;
  for (const auto& [name, unused] : options->second) taken.push_back(name);
  for (const json::AnyMember& m : given->Members()) {
    // A member gets at most one problem: either its name is unknown or its value has the wrong
    // form.
    auto option = options->second.find(m.key);
    if (option == options->second.end()) {
      problems.push_back(Sprintf("a %s block has no option %q; it takes %s", kind, m.key, choice(taken)));
    } else if (option->second.kind == "text" && !isText(m.value)) {
      problems.push_back(Sprintf("a %s block's %s is text", kind, m.key));
    } else if (option->second.kind == "seconds" && !isSeconds(m.value)) {
      problems.push_back(Sprintf("a %s block's %s is a whole number of seconds from 1 to 86400", kind, m.key));
    }
  }
  // This pass asks for presence alone. A required option with a bad value was reported above, so
  // command set to 7 gives one problem and not two.
  for (const auto& [name, option] : options->second) {
    if (option.required && given->Find(name) == nullptr) {
      problems.push_back(Sprintf("a %s block needs the option %s", kind, name));
    }
  }
  return problems;
}

// Does not rely on the check having run: a block it cannot read gives no reads, and no error.
std::vector<StateRead> barBlockReads(const Values& data) {
  auto shows = data.find("shows");
  auto options = data.find("options");
  if (shows == data.end() || shows->second.Kind() != json::Kind::String || shows->second.AsString() != "state" ||
      options == data.end() || !options->second.IsObject()) {
    return {};
  }
  const Any* state = options->second.Find("state");
  if (state == nullptr || state->Kind() != json::Kind::String || state->AsString().empty()) return {};
  const Any* key = options->second.Find("key");
  // A key that is absent or not text becomes an empty key, and the state is still read.
  return {StateRead{state->AsString(), key != nullptr && key->Kind() == json::Kind::String ? key->AsString() : ""}};
}

// Matches the exact seat name, one branch for each seat that serves verbs.
std::vector<Verb> sessionSeatVerbs(std::string_view seat) {
  if (seat == "node-login-manager") {
    return {servedVerb("sessions",
                       "The sessions the login manager offers on this machine, and which one the operator account "
                       "starts by default.",
                       schema({}))};
  }
  if (seat == "node-display-server") {
    // The layout action is limited to three values by withEnum. The name is not required, because
    // list has no use for it.
    return {
        servedVerb("displays",
                   "The monitors connected now, each with its identity, its modes and where it is placed; and the "
                   "layout profile in force, if one matches.",
                   schema({})),
        servedVerb("layout",
                   "The monitor layout profiles, keyed by the connected monitors' identities: list them, save the "
                   "current arrangement under a name, or apply one.",
                   withEnum(schema({{"action", "list, save or apply"},
                                    {"name", "the profile to save or apply (save and apply only)"}},
                                   {"action"}),
                            "action", {"list", "save", "apply"})),
    };
  }
  if (seat == "node-display-session") {
    return {
        servedVerb("reload", "Reload the session's configuration in place, keeping its windows.", schema({})),
        servedVerb("workspaces",
                   "The session's workspaces: each one's name, output, and whether it is visible or focused.",
                   schema({})),
        servedVerb("windows",
                   "The session's windows: each one's title, class, workspace and whether it has focus; narrowed to "
                   "one workspace when named.",
                   schema({{"workspace", "one workspace (optional)"}})),
    };
  }
  if (seat == "node-terminal-emulator") {
    return {servedVerb("open",
                       "Open a terminal window in the operator's session, running a command or the login shell, in a "
                       "directory or the account's home.",
                       schema({{"command", "what to run in it (optional; the login shell when absent)"},
                               {"directory", "where it starts (optional; the account's home when absent)"}}))};
  }
  if (seat == "node-launcher") {
    // The secret verb passes an empty replaces list to reach the last argument, which marks the
    // verb as optional. Its timeout is the one input not required.
    return {
        servedVerb("menu",
                   "Put a menu of choices in front of the operator and answer with the one chosen, or nothing when "
                   "the menu was dismissed — the dmenu-compatible contract.",
                   menuInput()),
        servedVerb("secret",
                   "Ask the operator for a value in a prompt that does not show what is typed, and answer it sealed to "
                   "the key the asker gives — never in the clear — or cancelled when the prompt was dismissed or not "
                   "answered in time.",
                   schema({{"module", "the module whose own secret is asked for"},
                           {"secret", "the own secret's name"},
                           {"node", "the machine the module runs on"},
                           {"seal_to", "the asker's public sealing key: the answer is sealed to it"},
                           {"timeout_seconds", "give up after this long (optional)"}},
                          {"module", "secret", "node", "seal_to"}),
                   {}, true),
    };
  }
  if (seat == "node-notifier") {
    // An absent urgency means normal, so title is the only required input.
    return {
        servedVerb("send", "Show the operator a notification.",
                   withEnum(schema({{"title", "the notification's summary"},
                                    {"body", "its text (optional)"},
                                    {"urgency", "low, normal (the default) or critical"}},
                                   {"title"}),
                            "urgency", {"low", "normal", "critical"})),
        historyOf("The notifications shown lately, newest first."),
    };
  }
  if (seat == "node-lock-screen") {
    return {servedVerb("lock", "Lock the operator's session now.", schema({}))};
  }
  if (seat == "node-clipboard") {
    return {
        historyOf("What the clipboard held lately, newest first."),
        servedVerb("copy", "Put text on the operator's clipboard.", schema({{"text", "the text"}}, {"text"})),
    };
  }
  // The bar, the compositor and the secret service end here too, as does a name that is no session
  // seat.
  return {};
}

}  // namespace vorl::sdk::catalogue
