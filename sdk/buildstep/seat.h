// Where a build seat keeps the steps of its asks: the seat's module, its
// steps bucket and the keys of one ask's steps in it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorl::sdk::buildstep {

// "vorl-build-" and the language, once the language is one a build seat
// serves.
Result<std::string> BuildModuleOf(std::string_view language);

// The module's steps bucket: the module's name and "_steps".
std::string StepsBucket(std::string_view module);

// The key pattern of one ask's steps: two parts, the second the ask's id.
std::string AskStepWatch(std::string_view askID);

// Build seat module to the label of its language.
extern const std::map<std::string, std::string, std::less<>> LanguageOf;

}  // namespace vorl::sdk::buildstep
