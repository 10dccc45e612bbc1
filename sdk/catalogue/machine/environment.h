// What a module adds to the environment of the machine's accounts and the
// shell code it contributes, shared by the checks and the resolution.
#pragma once

#include <string>
#include <string_view>

#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// Why a value is not literal (a POSIX shell and the service manager would
// read it differently); empty when it is.
std::string literalProblem(std::string_view v);

// Every target of shell code: the shells, then the session's files, then
// the power moments.
const Texts& contributionTargets();

// The seat whose holder places the shell code for the target.
std::string_view placerOf(std::string_view target);

}  // namespace vorl::sdk::catalogue
