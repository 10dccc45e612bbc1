/*
 * Turns a held version, a lifted hold, a node without a want or a failed backup into a condition
 * value for the operator channel. Each path goes through conditionOf, which sets the key, subject
 * and state, so raising and clearing with the same names build the same key. A cleared condition
 * returns before the explanatory texts are composed. The functions only compute their result and
 * keep no state between calls.
 */
#include "internal/assign/conditions.h"

#include <utility>

#include "internal/assign/rules.h"
#include "platform/fmt/fmt.h"
#include "sdk/delivery/keys.h"

namespace vorl::assign {

using asks::Condition;
using platform::fmt::Sprintf;

namespace {

constexpr size_t neitherHeadlineLength = 60;

// A fingerprint as a key holds it: without its leading "src2:".
std::string_view keyFP(std::string_view fp) {
  // Another form, such as "src1:abc", passes through whole and stays recognisable in the key.
  if (fp.starts_with(delivery::FingerprintPrefix)) fp.remove_prefix(delivery::FingerprintPrefix.size());
  return fp;
}

// The first n code points of s (an invalid byte counting as one).
std::string_view firstRunes(std::string_view s, size_t n) {
  size_t at = 0;
  // Stepping by the decoded width keeps the cut off the middle of a character; a string shorter
  // than n ends the loop at its own size and is returned whole.
  for (size_t count = 0; at < s.size() && count < n; ++count) at += platform::fmt::DecodeRune(s, at).width;
  return s.substr(0, at);
}

// A condition of the module on node with its key: raised at severity, or
// cleared with nothing more.
Condition conditionOf(std::string key, std::string_view module, std::string_view node, bool raised,
                      std::string_view severity) {
  Condition c;
  c.Key = std::move(key);
  c.Subject = asks::Scope{"module", std::string(module), std::string(node)};
  c.State = raised ? asks::ConditionRaised : asks::ConditionCleared;
  if (raised) c.Severity = severity;
  return c;
}

}  // namespace

Condition HeldCondition(std::string_view module, std::string_view fp, std::string_view node, std::string_view words,
                        bool raised, bool needsYou) {
  // The node is left out of the key, so failures of one version on several nodes share one
  // condition.
  Condition c = conditionOf(Sprintf("%sheld.%s.%s", ConditionKeyPrefix, module, keyFP(fp)), module, node, raised,
                            asks::SeverityWarning);
  if (!raised) return c;
  std::string_view f = shortFP(fp);
  c.Summary = Sprintf("%s is held at %s", module, f);
  c.Headline = c.Summary;
  std::string base = Sprintf(
      "The health check of %s failed on %s at %s: %s. The assigner holds that version and wants no node to move to "
      "it.",
      module, node, f, words);
  // Only a data-keeping restore fills Needs; the other branch leaves it empty and says so in the
  // explanation.
  if (needsYou) {
    c.Needs = Sprintf("answer whether to restore %s on %s", module, node);
    c.Explanation = "Needs you: " + c.Needs + ". " + base;
  } else {
    c.Explanation =
        "Nothing for you to do. " + base + " Nodes that wanted it are set back to the version that ran healthy.";
  }
  return c;
}

Condition LiftedCondition(std::string_view module, std::string_view fp) {
  // An empty node is enough here, because the held key depends on the module and fingerprint
  // alone.
  Condition c = HeldCondition(module, fp, "", "", false, false);
  c.Resolved = LiftedWords(module, fp) + ".";
  return c;
}

Condition NeitherCondition(std::string_view node, std::string_view module, const Holding& holding, bool raised) {
  // The key carries no fingerprint, so the condition stays the same one while the module's wanted
  // version changes.
  Condition c = conditionOf(Sprintf("%sneither.%s.%s", ConditionKeyPrefix, node, module), module, node, raised,
                            asks::SeverityUrgent);
  if (!raised) {
    c.Resolved = Sprintf("%s on %s has a want again, so its own composition is applied there.", module, node);
    return c;
  }
  std::string headline = Sprintf("%s on %s is on no list", module, node);
  // Two names of free length stand in this headline, so it is cut; the explanation still gives
  // both in full.
  c.Headline = firstRunes(headline, neitherHeadlineLength);
  c.Summary = c.Headline;
  c.Explanation = Sprintf(
      "%s %s is assigned to %s, but the node holds no want for it and the node's own composition does not hold it "
      "either, so nothing applies it there. The assigner's rule %d holds its first want back: %s. The assigner "
      "writes the want once the rule holds, and clears this.",
      "Nothing for you to do.", module, node, holding.Rule, holding.Words);
  return c;
}

Condition BackupCondition(std::string_view node, std::string_view module, std::string_view fp, std::string_view words,
                          bool raised) {
  // Node, module and fingerprint all enter the key, so a failure on another node or of another
  // version is a condition of its own.
  Condition c = conditionOf(Sprintf("%sbackup.%s.%s.%s", ConditionKeyPrefix, node, module, keyFP(fp)), module, node,
                            raised, asks::SeverityWarning);
  if (!raised) return c;
  c.Summary = Sprintf("The backup of %s failed on %s", module, node);
  c.Headline = c.Summary;
  c.Needs = "answer whether to back up again or go on without a backup";
  c.Explanation = Sprintf("Needs you: %s. The backup before applying %s at %s on %s failed: %s.", c.Needs, module,
                          shortFP(fp), node, words);
  return c;
}

}  // namespace vorl::assign
