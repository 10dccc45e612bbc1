/*
 * Finds the first reason a value cannot be taken literally, and uses the vocabulary's word lists
 * to gather the targets of shell code and pick the seat that places each.
 */
#include "sdk/catalogue/machine/environment.h"

#include <algorithm>

#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

std::string literalProblem(std::string_view v) {
  if (v.find_first_of("'\"") != std::string_view::npos) return "holds a quote";
  if (v.find('\\') != std::string_view::npos) return "holds a backslash";
  if (v.find_first_of("\n\r") != std::string_view::npos) return "holds a line break";
  if (v.find('\0') != std::string_view::npos) return "holds a NUL";
  // Only a "$" that no machine fact accounts for counts.
  const size_t dollars = static_cast<size_t>(std::count(v.begin(), v.end(), '$'));
  // Each fact found accounts for one dollar sign, so a value with two of them and one fact is
  // refused.
  if (dollars > 0 && dollars > vocabulary().ofMachine.FindAll(v).size()) {
    return "holds a $ that is not one of the machine's ${machine:…} facts";
  }
  return {};
}

const Texts& contributionTargets() {
  // Built once, on the first call, and kept, so the returned reference stays good.
  static const Texts targets = [] {
    const Vocabulary& words = vocabulary();
    Texts all = words.knownShells;
    all.insert(all.end(), words.sessionFiles.begin(), words.sessionFiles.end());
    all.insert(all.end(), words.powerMoments.begin(), words.powerMoments.end());
    return all;
  }();
  return targets;
}

std::string_view placerOf(std::string_view target) {
  const Vocabulary& words = vocabulary();
  if (std::ranges::find(words.sessionFiles, target) != words.sessionFiles.end()) return "node-display-server";
  if (std::ranges::find(words.powerMoments, target) != words.powerMoments.end()) return "node-power";
  // Reached by elimination: a target in neither list, even an unknown one, ends up here.
  return "node-login-shell";
}

}  // namespace vorl::sdk::catalogue
