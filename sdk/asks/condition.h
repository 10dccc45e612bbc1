// Conditions on the operator channel: a standing state a module reports,
// raised while the operator should know (and perhaps act) and cleared under
// the same key once it is over. A condition asks for no answer; it is
// published as a message, so the kit has an encoder and no decoder.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "sdk/asks/level.h"

namespace vorl::sdk::asks {

inline constexpr int ConditionVersion = 1;

inline constexpr std::string_view ConditionRaised = "raised";
inline constexpr std::string_view ConditionCleared = "cleared";
inline constexpr std::string_view SeverityUrgent = "urgent";
inline constexpr std::string_view SeverityWarning = "warning";

// Where conditions are sent; the publisher's name follows.
inline constexpr std::string_view ConditionSubjectPrefix = "vorl.seat.operator-channel.accept.condition.";

// What a condition is about.
struct Scope {
  // The kind of thing concerned ("module" for the assigner's own).
  std::string Scope;
  // Which one of that kind.
  std::string ID;
  // The node concerned, when one is.
  std::string Machine;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("scope", &Scope::Scope), json::Field("id", &Scope::ID),
                        json::Field("machine", &Scope::Machine, json::OmitEmpty));
  }
  bool operator==(const asks::Scope&) const = default;
};

// One action offered with a condition.
struct Action {
  std::string Label;
  std::string Verb;
  std::string Machine;
  std::map<std::string, std::string> Arguments;
  asks::Level Level;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("label", &Action::Label), json::Field("verb", &Action::Verb),
                        json::Field("machine", &Action::Machine, json::OmitEmpty),
                        json::Field("arguments", &Action::Arguments, json::OmitEmpty),
                        json::Field("level", &Action::Level, json::OmitEmpty));
  }
  bool operator==(const Action&) const = default;
};

struct Condition {
  int V = 0;
  // The same for a condition's raising and its clearing.
  std::string Key;
  // "urgent" or "warning"; a raised condition needs one.
  std::string Severity;
  Scope Subject;
  // "raised" or "cleared".
  std::string State;
  std::string Summary;
  // One line of at most 60 characters; a raised condition needs one.
  std::string Headline;
  // What the operator must do, when anything.
  std::string Needs;
  // The full text; a raised condition's opens with "Needs you: " and Needs,
  // or with "Nothing for you to do." when it needs nothing.
  std::string Explanation;
  // How a cleared condition was resolved.
  std::string Resolved;
  std::vector<Action> Actions;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("v", &Condition::V), json::Field("key", &Condition::Key),
                        json::Field("severity", &Condition::Severity, json::OmitEmpty),
                        json::Field("subject", &Condition::Subject), json::Field("state", &Condition::State),
                        json::Field("summary", &Condition::Summary, json::OmitEmpty),
                        json::Field("headline", &Condition::Headline, json::OmitEmpty),
                        json::Field("needs", &Condition::Needs, json::OmitEmpty),
                        json::Field("explanation", &Condition::Explanation, json::OmitEmpty),
                        json::Field("resolved", &Condition::Resolved, json::OmitEmpty),
                        json::Field("actions", &Condition::Actions, json::OmitEmpty));
  }

  // The rules a condition meets before it is written; the first failure.
  Status check() const;

  bool operator==(const Condition&) const = default;
};

// The condition's JSON text, stamped with ConditionVersion whatever V says;
// a condition that fails its check is not encoded. c is not changed.
Result<std::string> EncodeCondition(const Condition& c);

// The subject a publisher sends its conditions to: ConditionSubjectPrefix
// and the publisher, which must be one token of the subject.
Result<std::string> ConditionSubject(std::string_view publisher);

}  // namespace vorl::sdk::asks
