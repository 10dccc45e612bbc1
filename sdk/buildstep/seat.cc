/*
 * Builds the names of a seat's module, bucket and step keys by joining strings; only BuildModuleOf
 * checks its input.
 */
#include "sdk/buildstep/seat.h"

#include "sdk/delivery/keys.h"

namespace vorl::sdk::buildstep {

// The label can differ from the module's suffix: node is "typescript".
const std::map<std::string, std::string, std::less<>> LanguageOf = {
    {"vorl-build-go", "go"},
    {"vorl-build-node", "typescript"},
};

Result<std::string> BuildModuleOf(std::string_view language) {
  VORL_RETURN_IF_ERROR(delivery::checkAskLanguage(language));
  return "vorl-build-" + std::string(language);
}

std::string StepsBucket(std::string_view module) { return std::string(module) + "_steps"; }

std::string AskStepWatch(std::string_view askID) { return "*." + std::string(askID); }

}  // namespace vorl::sdk::buildstep
