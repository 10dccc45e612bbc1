#include "sdk/catalogue/graphical_seats.h"

#include <array>
#include <cmath>
#include <string_view>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/vocabulary.h"

namespace vorl::sdk::catalogue {

using json::Any;
using platform::fmt::Sprintf;

namespace {

constexpr std::array<std::string_view, 11> kSessionSeats = {
    "node-login-manager", "node-display-server", "node-display-session", "node-terminal-emulator",
    "node-launcher",      "node-notifier",       "node-lock-screen",     "node-clipboard",
    "node-bar",           "node-compositor",     "node-secret-service",
};

constexpr std::array<std::string_view, 5> kBlockFields = {"bar", "place", "order", "shows", "options"};

// Names as a choice: "a", "a or b", "a, b or c"; "nothing" for none.
std::string choice(const std::vector<std::string_view>& names) {
  if (names.empty()) return "nothing";
  std::string out(names.front());
  for (size_t i = 1; i < names.size(); ++i) {
    out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

bool isText(const Any& v) { return v.Kind() == json::Kind::String && !platform::fmt::TrimSpace(v.AsString()).empty(); }

bool isSeconds(const Any& v) {
  if (v.Kind() != json::Kind::Number) return false;
  std::optional<double> d = v.AsDouble();
  return d && std::floor(*d) == *d && *d >= 1 && *d <= 86400;
}

Values block(std::string shows, Values options) {
  Values b = {{"bar", Any::String("bottom")}, {"place", Any::String("status")}, {"shows", Any::String(std::move(shows))}};
  if (!options.empty()) {
    Any o = Any::Object();
    for (auto& [k, v] : options) o.Set(k, std::move(v));
    b.emplace("options", std::move(o));
  }
  return b;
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
    if (name == "node-display-session") {
      s.Receives.push_back(Receivable{"config", "#", false, nullptr, false});
    } else if (name == "node-bar") {
      s.Receives.push_back(Receivable{"block", "#", false, barBlockShape(), true});
    }
    seats.push_back(std::move(s));
  }
  return seats;
}

std::shared_ptr<const Shape> barBlockShape() {
  auto shape = std::make_shared<Shape>();
  shape->Places = {{"bar", {"bottom", "top"}}, {"place", {"resources", "status"}}};
  shape->Order = "order";
  shape->Check = barBlockProblems;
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

Texts barBlockProblems(const Values& data) {
  Texts problems;
  for (const auto& [field, value] : data) {
    bool known = false;
    for (std::string_view f : kBlockFields) known = known || f == field;
    if (!known) problems.push_back(Sprintf("a block has no field %q; it has bar, place, order, shows and options", field));
  }

  const auto& barShows = vocabulary().barShows;
  auto shows = data.find("shows");
  std::string_view kind =
      shows != data.end() && shows->second.Kind() == json::Kind::String ? std::string_view(shows->second.AsString()) : "";
  auto options = barShows.find(kind);
  if (options == barShows.end()) {
    std::string kinds;
    for (const auto& [k, unused] : barShows) {
      if (!kinds.empty()) kinds += ", ";
      kinds += k;
    }
    problems.push_back(Sprintf("a block shows %v; it shows one of %s", shows != data.end() ? shows->second : Any(), kinds));
    return problems;
  }

  const Any empty = Any::Object();
  const Any* given = &empty;
  if (auto o = data.find("options"); o != data.end()) {
    if (!o->second.IsObject()) {
      problems.push_back("a block's options are an object");
      return problems;
    }
    given = &o->second;
  }

  std::vector<std::string_view> taken;
  for (const auto& [name, unused] : options->second) taken.push_back(name);
  for (const json::AnyMember& m : given->Members()) {
    auto option = options->second.find(m.key);
    if (option == options->second.end()) {
      problems.push_back(Sprintf("a %s block has no option %q; it takes %s", kind, m.key, choice(taken)));
    } else if (option->second.kind == "text" && !isText(m.value)) {
      problems.push_back(Sprintf("a %s block's %s is text", kind, m.key));
    } else if (option->second.kind == "seconds" && !isSeconds(m.value)) {
      problems.push_back(Sprintf("a %s block's %s is a whole number of seconds from 1 to 86400", kind, m.key));
    }
  }
  for (const auto& [name, option] : options->second) {
    if (option.required && given->Find(name) == nullptr) {
      problems.push_back(Sprintf("a %s block needs the option %s", kind, name));
    }
  }
  return problems;
}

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
  return {StateRead{state->AsString(), key != nullptr && key->Kind() == json::Kind::String ? key->AsString() : ""}};
}

}  // namespace vorl::sdk::catalogue
