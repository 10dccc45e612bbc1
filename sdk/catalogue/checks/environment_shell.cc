// The checks of what a module adds to the accounts' environment and of its
// shell code.
#include <algorithm>
#include <set>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/checks/families.h"
#include "sdk/catalogue/machine/environment.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {
namespace {

using platform::fmt::Sprintf;

// Closes the sentences about a variable's value and about a PATH entry, after the reason that
// literalProblem gave.
constexpr std::string_view kLiteralRule =
    "a value is literal, so a POSIX shell and the service manager read it alike, and names the machine only through "
    "the vorl's own ${machine:…} facts (dalme/hq ADR 0203)";

std::string joined(const Texts& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

bool among(const Texts& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

// Judges variables first and PATH entries second. A manifest without an environment has no
// problems.
Texts environmentProblems(const Manifest& m) {
  Texts problems;
  if (!m.Environment) return problems;
  const Vocabulary& words = vocabulary();
  // Variables come in bytewise name order.
  for (const auto& [name, value] : m.Environment->Variables) {
    // The tests form one chain, so a variable gets at most one sentence: a bad name hides a bad
    // value, and PATH is refused whatever its value.
    if (!words.variableName.FullMatch(name)) {
      problems.push_back(
          Sprintf("%s sets the variable %q, which is not a name a shell accepts: a letter or an "
                  "underscore, then letters, digits and underscores",
                  m.Module, name));
    } else if (name == "PATH") {
      problems.push_back(
          Sprintf("%s sets PATH as a variable; a module adds an entry under environment.path, at the "
                  "start or the end, and PATH is composed from every module's (dalme/hq ADR 0203)",
                  m.Module));
    } else if (std::string why = literalProblem(value); !why.empty()) {
      problems.push_back(Sprintf("%s sets %s to %q, which %s — %s", m.Module, name, value, why, kLiteralRule));
    }
  }
  // The views point into the strings of m, which stays unchanged for the whole call, so they
  // remain valid.
  std::set<std::string_view> seen;
  for (size_t i = 0; i < m.Environment->Path.size(); ++i) {
    const PathEntry& e = m.Environment->Path[i];
    // As above, the first failing test wins. What ofMachine matches is cut out before the search
    // for a colon, so that the colon inside a ${machine:…} fact is not taken for a separator; if
    // the replacement yields no value, the entry is searched as written.
    if (e.Entry.empty()) {
      problems.push_back(Sprintf("%s's PATH entry %d names no directory", m.Module, i + 1));
    } else if (words.ofMachine.ReplaceAll(e.Entry, "").value_or(e.Entry).find(':') != std::string::npos) {
      problems.push_back(Sprintf("%s puts %q on PATH, which holds a colon, PATH's own separator", m.Module, e.Entry));
    } else if (seen.contains(e.Entry)) {
      problems.push_back(Sprintf("%s puts %q on PATH twice", m.Module, e.Entry));
    } else if (std::string why = literalProblem(e.Entry); !why.empty()) {
      problems.push_back(Sprintf("%s puts %q on PATH, which %s — %s", m.Module, e.Entry, why, kLiteralRule));
    }
    // Recorded whether or not the entry passed, so an entry given three times is reported as a
    // repeat twice.
    seen.insert(e.Entry);
    // Stands outside the chain, so an entry with a fault of its own can be reported for its
    // position too.
    if (e.At != "start" && e.At != "end") {
      problems.push_back(Sprintf("%s puts %q on PATH at %q; an entry goes at %q or %q of the account's PATH", m.Module,
                                 e.Entry, e.At, "start", "end"));
    }
  }
  return problems;
}

// The three tests are independent, and one piece of shell code can draw three sentences.
Texts shellProblems(const Manifest& m) {
  Texts problems;
  const Vocabulary& words = vocabulary();
  for (size_t i = 0; i < m.Shell.size(); ++i) {
    const ShellCode& code = m.Shell[i];
    // Messages count from one, so the first piece is number 1.
    const size_t n = i + 1;
    if (!among(contributionTargets(), code.For)) {
      problems.push_back(Sprintf(
          "%s's shell code %d is for %q; the shells are %s, the session's files %s, and the "
          "power moments %s",
          m.Module, n, code.For, joined(words.knownShells), joined(words.sessionFiles), joined(words.powerMoments)));
    }
    if (!among(words.knownSlots, code.Slot)) {
      problems.push_back(Sprintf("%s's shell code %d goes in the slot %q; the slots are %s", m.Module, n, code.Slot,
                                 joined(words.knownSlots)));
    }
    // Code made only of white space counts as none.
    if (platform::fmt::TrimSpace(code.Code).empty()) {
      problems.push_back(Sprintf("%s's shell code %d has no code", m.Module, n));
    }
  }
  return problems;
}

}  // namespace vorl::sdk::catalogue
