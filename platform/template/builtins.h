// The engine's own functions.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/template/internal.h"
#include "platform/template/value.h"

namespace vorl::platform::tmpl::internal {

struct BuiltinInfo {
  std::string_view name;
  Builtin id;
  size_t arity;  // with variadic, the least number of arguments
  bool variadic;
};

// The built-in of that name, or nullptr.
const BuiltinInfo* FindBuiltin(std::string_view name);
const BuiltinInfo& InfoOf(Builtin id);

// Whether a value counts as true in if, with, and, or and not: false, 0,
// "", nil and empty containers do not.
bool Truth(const Value& v);

// An upper bound of what printf's format alone makes: its own length and
// the widths and precisions it asks for.
size_t PrintfSize(std::string_view format);

// Runs a built-in other than and, or and call over its evaluated
// arguments. Missing stands for an argument that has no value at all, Null
// for a null one; printf's first argument is its format. A failure's text
// is the cause alone, which the caller puts behind "error calling NAME: ".
Result<Value> CallBuiltin(Builtin id, std::span<const Value> args);

}  // namespace vorl::platform::tmpl::internal
