/*
 * Gives the families not yet built a definition, so that their callers link, and lists those
 * families by name. The definitions ignore their arguments and return the empty result of their
 * type: no problems, an empty id, or Ok for a schedule. The list and the definitions are tied
 * together by a test that reads this file as text, taking the word before the first parenthesis on
 * the line after each mark. A mark must therefore stand alone on its line, directly above a
 * definition whose name and opening parenthesis share one line.
 */
#include "sdk/catalogue/checks/families.h"

namespace vorl::sdk::catalogue {

// Each definition below is provisional: it finds nothing until the family is
// built, and then moves out of this file.

// provisional
Texts EventProblems(const Manifest&) { return {}; }
// provisional
Texts StateProblems(const Manifest&) { return {}; }
// provisional
Texts LogProblems(const Manifest&) { return {}; }
// provisional
Texts StreamProblems(const Manifest&) { return {}; }
// provisional
Texts WorkQueueStreamProblems(const Manifest&) { return {}; }
// provisional
Texts TakenSettingsProblems(const Manifest&) { return {}; }
// provisional
Texts ProcessBusProblems(const Manifest&) { return {}; }
// provisional
Texts collectionProblems(const Manifest&) { return {}; }
// provisional
Texts CheckServes(const Manifest&) { return {}; }
// provisional
Texts invokeProblems(const Manifest&) { return {}; }
// provisional
Texts waitProblems(const Manifest&) { return {}; }
// provisional
Texts replacesProblems(const Manifest&) { return {}; }
// provisional
Texts UnitSettingProblems(const Manifest&) { return {}; }
// provisional
Texts OwnerSettingProblems(const Manifest&) { return {}; }
// provisional
Texts GroupSettingProblems(const Manifest&) { return {}; }
// provisional
Texts endpointNameProblems(const Manifest&) { return {}; }
// provisional
std::string preparationTarget(const Manifest&) { return {}; }
// provisional
Status validateCron(std::string_view) { return Ok(); }
// provisional
Texts whileStoppedProblems(const Manifest&, const Values&, bool) { return {}; }
// provisional
Texts ownSecretPromptProblems(const Manifest&, std::string_view, std::string_view, bool) { return {}; }
// provisional
Texts ownSecretOwnerProblems(const Manifest&, std::string_view, std::string_view) { return {}; }
// provisional
Texts undeclaredMounts(const Manifest&) { return {}; }
// provisional
Texts unknownDirRefs(const Manifest&) { return {}; }
// provisional
Texts unknownAccessRefs(const Manifest&) { return {}; }
// provisional
Texts resolvedPathProblems(const Manifest&) { return {}; }
// provisional
Texts jailProblems(const Manifest&) { return {}; }
// provisional
Texts contributionPlaceholderProblems(const Manifest&) { return {}; }
// provisional
Texts dataProblems(const Manifest&) { return {}; }
// provisional
Texts healthProblems(const Manifest&) { return {}; }
// provisional
Texts busyProblems(const Manifest&) { return {}; }

// When a family is built, its mark, its definition and its string here go in the same change. The
// test compares the whole list in order, so a new string belongs at the same position as its
// definition above, not at the end.
const Texts& provisionalFamilies() {
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // returned reference. The strings are plain text that the compiler does not check against the
  // functions; a renamed function needs its string renamed by hand.
  static const Texts names = {
      "EventProblems",
      "StateProblems",
      "LogProblems",
      "StreamProblems",
      "WorkQueueStreamProblems",
      "TakenSettingsProblems",
      "ProcessBusProblems",
      "collectionProblems",
      "CheckServes",
      "invokeProblems",
      "waitProblems",
      "replacesProblems",
      "UnitSettingProblems",
      "OwnerSettingProblems",
      "GroupSettingProblems",
      "endpointNameProblems",
      "preparationTarget",
      "validateCron",
      "whileStoppedProblems",
      "ownSecretPromptProblems",
      "ownSecretOwnerProblems",
      "undeclaredMounts",
      "unknownDirRefs",
      "unknownAccessRefs",
      "resolvedPathProblems",
      "jailProblems",
      "contributionPlaceholderProblems",
      "dataProblems",
      "healthProblems",
      "busyProblems",
  };
  return names;
}

}  // namespace vorl::sdk::catalogue
