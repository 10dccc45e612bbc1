// Arbitrary text as a template: whatever parses is executed over a small
// fixed view. Nothing may crash or trip a sanitizer; every failure is the
// engine's error text, and executing twice gives the same result.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/template/template.h"

namespace tmpl = vorl::platform::tmpl;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// Here echo returns its last argument, so an echo of 1 and 2 gives 2, and called with none it
// fails, which lets an input reach an execution error. The table is static, so it is built on the
// first input and shared by later ones.
const tmpl::Funcs& funcs() {
  static const tmpl::Funcs f{
      {"quote", tmpl::Function::Fixed(1, tmpl::Quote)},
      {"echo", tmpl::Function::Variadic(0,
                                        [](std::span<const tmpl::Value> args) -> vorl::Result<tmpl::Value> {
                                          if (args.empty()) return vorl::Fail("nothing to echo");
                                          return args.back();
                                        })},
  };
  return f;
}

// Built once and only read afterwards. The text value mixes quotes, markup characters, a control
// byte and the byte 0xff, which valid UTF-8 never contains; the nulls and the empty array and
// object are edge cases for a template that walks them.
const tmpl::Value& view() {
  using tmpl::Value;
  static const Value v = Value::Object({
      {"module", Value::String("example")},
      {"machine", Value::String("machine")},
      {"shows", Value::String("battery")},
      {"every", Value::Float(5)},
      {"n", Value::Int(3)},
      {"on", Value::Bool(true)},
      {"none", Value::Null()},
      {"text", Value::String("echo \"a line\" <&> \x7f\xff")},
      {"list", Value::Array({Value::String("a"), Value::Float(1e6), Value::Null(), Value::Array({})})},
      {"options", Value::Object({{"device", Value::String("BAT0")}, {"inner", Value::Object({})}})},
  });
  return v;
}

void executes(const tmpl::Template& t, const tmpl::Value& dot) {
  // Bounds one run to 20000 steps and 1 << 20 = 1048576 bytes. Both runs get the same limits, so a
  // template stopped by one has to stop again with the same words.
  tmpl::Limits limits{.steps = 20000, .bytes = size_t{1} << 20};
  auto first = t.Execute(dot, limits);
  auto again = t.Execute(dot, limits);
  require(first.has_value() == again.has_value());
  if (first) {
    require(*first == *again);
  } else {
    require(first.error().Text() == again.error().Text());
    require(first.error().Text().starts_with("template: fuzz"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto t = tmpl::Template::Parse("fuzz", text, funcs());
  if (!t) {
    require(t.error().Text().starts_with("template: fuzz:"));
    return 0;
  }
  executes(*t, view());
  // The same template also runs over a default-constructed value and over an array, which has no
  // named members for it to find.
  executes(*t, tmpl::Value());
  executes(*t, tmpl::Value::Array({tmpl::Value::Int(-1), tmpl::Value::String("x")}));
  return 0;
}
