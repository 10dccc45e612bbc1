// The bus mode: the account, both connections, the bound buckets, the
// announcement of the kept states, and the follow loop.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace vorl::assigner {

// The environment: the value of a named variable, "" when unset.
using Getenv = std::function<std::string(const std::string& name)>;

// The whole bus mode; returns when the follow loop has returned (no error
// when ctx ended), or earlier with the error of a failed step. Log lines go
// to `logOut`.
Status Run(const platform::context::Context& ctx, const Getenv& env, std::FILE* logOut);

}  // namespace vorl::assigner
