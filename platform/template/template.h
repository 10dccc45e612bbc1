// Text templates in the dialect of Go's text/template, as wide as the
// templates that modules write for one another need: actions and
// pipelines, if/else if/else, range over lists, objects (in key order) and
// counts (with else, break and continue, one or two variables), with/else
// with, variables, define/template/block, trim
// markers, comments, the built-in functions (and or not len index slice eq
// ne lt le gt ge print printf println html js urlquery call) and a table of
// the caller's own functions.
//
// A template is parsed once and executed many times, from any number of
// threads at once. Either step fails with the text a peer's engine gives:
//   template: NAME:LINE: MSG                                      (parse)
//   template: NAME:LINE:COL: executing "NAME" at <NODE>: MSG      (execute)
// where COL counts bytes from the start of the line, from 0, and NODE is
// the node being evaluated, cut at 20 characters.
// A key the data lacks prints "<no value>".
//
// Left out: methods and struct fields, complex numbers, other delimiters,
// and options for missing keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/template/value.h"

namespace vorl::platform::tmpl {

namespace internal {
struct Tree;
struct Set;
}  // namespace internal

// A function a template may call. Its arguments arrive as values, a key
// the data lacks and a null alike as Null; a failure stops the execution
// with "error calling NAME: " and the error's text.
struct Function {
  using Call = std::function<Result<Value>(std::span<const Value> args)>;
  // How many arguments it takes; with variadic, at least that many.
  size_t arity = 0;
  bool variadic = false;
  Call call;

  static Function Fixed(size_t n, Call fn) { return Function{n, false, std::move(fn)}; }
  static Function Variadic(size_t atLeast, Call fn) { return Function{atLeast, true, std::move(fn)}; }
};
using Funcs = std::map<std::string, Function, std::less<>>;

// Bounds on what a template from outside may make the engine do. The
// parser and the executor recurse over nested blocks and parentheses, so
// these keep even a hostile template within a 256 KiB thread stack: in an
// optimised build the deepest parse takes about 70 KiB and the deepest
// execution about 100 KiB, which leaves the caller room of its own.
//   kMaxParseDepth: blocks (if, range, with, block) and parentheses nested
//     in one another in the text ("max block depth exceeded", "max
//     expression depth exceeded");
//   kMaxExecDepth: the same nesting while executing, template calls
//     included, so a template that calls itself ends with "exceeded
//     maximum template depth (200)".
inline constexpr int kMaxParseDepth = 100;
inline constexpr int kMaxExecDepth = 200;

// What one execution may spend, so that a template from outside can
// neither run for ever nor fill the memory: steps of the walk (each node,
// each command, each turn of a range, each element of a list that slice
// copies) and bytes of text made (the output,
// and every text a function gives). Past either, the execution fails with
// "exceeded maximum steps (N)" or "exceeded maximum text size (N bytes)".
struct Limits {
  uint64_t steps = 1'000'000;
  size_t bytes = size_t{16} << 20;
};

class Template {
 public:
  // Parses text as the template named name. Functions are looked up when
  // parsing: a call of one that neither the engine nor funcs knows fails
  // with `function "NAME" not defined`. The functions a template uses are
  // kept with it.
  static Result<Template> Parse(std::string name, std::string_view text, const Funcs& funcs = {});

  // Executes over dot (usually an object, the view) and gives the text.
  Result<std::string> Execute(const Value& dot, const Limits& limits = {}) const;
  // The same, appending to out; on a failure out holds what was written
  // before it.
  Status ExecuteTo(std::string& out, const Value& dot, const Limits& limits = {}) const;

  const std::string& Name() const;
  // Whether the text defines (with define or block) a template of that name.
  bool Defines(std::string_view name) const;

  Template(std::shared_ptr<const internal::Set> set, const internal::Tree* tree) : set_(std::move(set)), tree_(tree) {}

 private:
  std::shared_ptr<const internal::Set> set_;
  const internal::Tree* tree_;
};

// A ready function for a table: the value's default text form (Sprint, so
// a number gives "5" and a missing value "<nil>") as a JSON string literal
// by the JSON writer, with "<", ">" and "&" as \u003c, \u003e and \u0026,
// U+2028 and U+2029 escaped, control characters escaped, invalid UTF-8 as
// \ufffd, and DEL as \u007f. Takes one argument.
Result<Value> Quote(std::span<const Value> args);
// Quote's text for one value.
std::string QuoteText(const Value& v);

}  // namespace vorl::platform::tmpl
