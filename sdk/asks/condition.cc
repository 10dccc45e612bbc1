#include "sdk/asks/condition.h"

#include "platform/fmt/fmt.h"

namespace vorl::sdk::asks {

namespace fmt = platform::fmt;

namespace {

constexpr size_t conditionHeadlineLength = 60;

// The phrase a raised condition's explanation opens with, so the operator
// sees at once whether anything is asked of them.
std::string openingPhrase(std::string_view needs) {
  if (needs.empty()) return "Nothing for you to do.";
  return "Needs you: " + std::string(needs);
}

}  // namespace

Status Condition::check() const {
  if (Key.empty()) return Fail("asks: a condition has no key");
  if (Subject.Scope.empty() || Subject.ID.empty()) return Fail("asks: a condition's subject needs its scope and id");
  if (State == ConditionCleared) return Ok();
  if (State != ConditionRaised)
    return Fail(fmt::Sprintf("asks: the condition's state %q is not raised or cleared", State));
  if (Severity != SeverityUrgent && Severity != SeverityWarning) {
    return Fail(fmt::Sprintf("asks: the condition's severity %q is not urgent or warning", Severity));
  }
  if (Headline.empty()) return Fail("asks: a raised condition has no headline");
  if (size_t n = fmt::RuneCount(Headline); n > conditionHeadlineLength) {
    return Fail(
        fmt::Sprintf("asks: the condition's headline is %d characters, more than %d", n, conditionHeadlineLength));
  }
  std::string phrase = openingPhrase(Needs);
  if (!Explanation.starts_with(phrase)) {
    return Fail(fmt::Sprintf("asks: the condition's explanation must open with %q", phrase));
  }
  return Ok();
}

Result<std::string> EncodeCondition(const Condition& c) {
  VORL_RETURN_IF_ERROR(c.check());
  Condition stamped = c;
  stamped.V = ConditionVersion;
  return platform::json::Marshal(stamped);
}

Result<std::string> ConditionSubject(std::string_view publisher) {
  if (publisher.empty()) return Fail("asks: the condition's publisher is empty");
  for (unsigned char c : publisher) {
    // Every byte of 32 or below is a whole character in UTF-8, so testing
    // bytes refuses exactly the low code points; other white space and
    // bytes that are not UTF-8 pass.
    if (c <= 0x20 || c == '.' || c == '*' || c == '>') {
      return Fail(fmt::Sprintf(
          "asks: the condition's publisher %q is not one token: it holds a dot, a wildcard or whitespace", publisher));
    }
  }
  return std::string(ConditionSubjectPrefix) + std::string(publisher);
}

}  // namespace vorl::sdk::asks
