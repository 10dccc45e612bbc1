/*
 * Exercises the template engine end to end: parsing, rendering, exact error text, and the bounds
 * on steps, text size and nesting. Rows made by out and err go through runTable, which parses each
 * text with testFuncs and runs it over view() or over a value converted from JSON. Tests about
 * template names, function tables, partial output, limits or threads call Parse, Execute or
 * ExecuteTo themselves. The tests share no mutable state, so their order is free. The tables match
 * errors to the byte, so a changed message, column or quoted snippet in the engine breaks rows
 * here.
 */
#include "platform/template/template.h"

#include <pthread.h>

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/json.h"

namespace vorl::platform::tmpl {
namespace {

// The data every case of the table runs over. Numbers as they arrive from
// JSON are floats (n, big, f); i is an int, as a value built in code is.
Value view() {
  // Built on the first call and not changed afterwards. n and i both hold 5, one a float and one
  // an int, so {{eq .n 5}} fails on mixed types while {{eq .i 5}} is true. The key null is present
  // with a null value, whereas absent is deliberately no key at all: adding one by that name would
  // change the rows that use it. Rows also depend on list having three elements.
  static const Value v = Value::Object({
      {"module", Value::String("example")},
      {"s", Value::String("text")},
      {"empty", Value::String("")},
      {"n", Value::Float(5)},
      {"big", Value::Float(1000000)},
      {"small", Value::Float(0.00001)},
      {"f", Value::Float(1.5)},
      {"i", Value::Int(5)},
      {"t", Value::Bool(true)},
      {"no", Value::Bool(false)},
      {"null", Value::Null()},
      {"list", Value::Array({Value::String("a"), Value::String("b"), Value::String("c")})},
      {"nums", Value::Array({Value::Float(3), Value::Null(), Value::Float(1)})},
      {"emptylist", Value::Array({})},
      {"obj", Value::Object({{"b", Value::Float(2)}, {"a", Value::Float(1)}, {"c", Value::Null()}})},
      {"emptyobj", Value::Object({})},
      {"options", Value::Object({{"device", Value::String("BAT0")}})},
      {"quoted", Value::String("echo \"a line\"")},
      {"html", Value::String("<a href='x'>&</a>")},
  });
  return v;
}

// Fixed sets an exact argument count and Variadic a least one. A piped value is counted too, so
// {{1 | quote 2}} fails with want 1 got 2. fail gives an error whenever it runs, which makes it a
// probe for operands that must not be evaluated: {{and .no (fail)}} prints false only because the
// call is skipped.
Funcs testFuncs() {
  return Funcs{
      {"quote", Function::Fixed(1, Quote)},
      {"fail", Function::Fixed(0, [](std::span<const Value>) -> Result<Value> { return Fail("boom"); })},
      // What the caller's function receives for a missing and a null value.
      {"kind", Function::Variadic(0,
                                  [](std::span<const Value> args) -> Result<Value> {
                                    std::string out;
                                    // IsMissing is asked first, so a missing value that got this
                                    // far would show as M even if IsNil held for it as well. The
                                    // rows expect no M: {{kind .absent .null .s nil}} gives NNVN.
                                    for (const Value& a : args) out += a.IsMissing() ? "M" : a.IsNil() ? "N" : "V";
                                    return Value::String(out);
                                  })},
  };
}

// One row: a template text and the single result it must give. The wording of want also tells at
// which stage an error is due, as a parse error has only a line (t:1:) while an execution error
// adds a column and the snippet being executed.
struct Case {
  std::string text;
  std::string want;  // the output, or the whole error
  // Chooses which side of the result want is held against. Output where an error is due fails the
  // row, and so does an error where output is due.
  bool fails;
};
Case out(std::string text, std::string want) { return {std::move(text), std::move(want), false}; }
Case err(std::string text, std::string want) { return {std::move(text), std::move(want), true}; }

// Uses non-fatal checks, so one bad row does not hide the rows after it. A row has no label of its
// own, which is why each failure prints the template text.
void runTable(const std::vector<Case>& cases, const Value& data) {
  for (const Case& c : cases) {
    Result<Template> t = Template::Parse("t", c.text, testFuncs());
    // A failed parse is passed on as if execution had failed, so a row need only state the final
    // error. The test of t has to come first, because after a failed parse there is no template to
    // execute.
    Result<std::string> got = t ? t->Execute(data) : Result<std::string>(Fail(t.error()));
    if (c.fails) {
      if (got) {
        ADD_FAILURE() << c.text << "\n  printed " << *got << "\n  wanted  " << c.want;
      } else {
        EXPECT_EQ(got.error().Text(), c.want) << c.text;
      }
    } else if (!got) {
      ADD_FAILURE() << c.text << "\n  failed " << got.error().Text() << "\n  wanted " << c.want;
    } else {
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
}

// A key that is not there and a key holding null print alike, but a chain of fields tells them
// apart: {{.absent.device}} carries on to <no value>, while {{.null.device}} is an error.
// Parentheses or a variable end the chain, and a field taken from null after that gives <no value>
// again.
TEST(Template, PrintsFieldsMissingAndNullValues) {
  // The column in an error is a zero-based byte offset. In {{.null.device}} the braces fill 0 and
  // 1, .null takes 2 to 6 and the second dot stands at 7, hence t:1:7. The type named depends on
  // how the value was reached: .s.x and a range element report interface {}, but a dot set by with
  // reports string.
  runTable(
      {
          out("plain text", "plain text"),
          out("{{.s}} {{.options.device}}", "text BAT0"),
          out("{{.absent}} {{.absent.device}} {{.null}}", "<no value> <no value> <no value>"),
          out("{{(.null).device}} {{(.absent).x.y}}", "<no value> <no value>"),
          err("{{.null.device}}",
              R"(template: t:1:7: executing "t" at <.null.device>: nil pointer evaluating interface {}.device)"),
          err("{{.s.x}}", R"(template: t:1:4: executing "t" at <.s.x>: can't evaluate field x in type interface {})"),
          err("{{with .s}}{{.x}}{{end}}",
              R"(template: t:1:13: executing "t" at <.x>: can't evaluate field x in type string)"),
          err("{{range .nums}}{{.x}}{{end}}",
              R"(template: t:1:17: executing "t" at <.x>: can't evaluate field x in type interface {})"),
          err("{{range .nums}}{{if not .}}{{.x}}{{end}}{{end}}",
              R"(template: t:1:29: executing "t" at <.x>: nil pointer evaluating interface {}.x)"),
          // Missing and null both reach a function as nil.
          out("{{printf \"%v\" .absent}} {{.absent | printf \"%v\"}} {{printf \"%v\" .null}}", "<nil> <nil> <nil>"),
          out("{{kind .absent .null .s nil}} {{.absent | kind}}", "NNVN N"),
          out("{{print .absent .null}}", "<nil> <nil>"),
          out("{{html .absent}}", "&lt;no value&gt;"),
          out("{{index .obj \"zz\"}} {{index .nums 1}}", "<no value> <no value>"),
          out("{{range .nums}}{{.}},{{end}}", "3,<no value>,1,"),
          out("{{$x := .null}}{{$x.y}}", "<no value>"),
      },
      view());
}

// Null has two printed forms: <no value> as the result of a whole action, <nil> inside a list or
// object or when passed to print or printf. print puts a space between two neighbours only when
// neither is a string, so 1 2 "a" 3 comes out as 1 2a3, while println spaces 1 and "a" apart and
// ends the line.
TEST(Template, PrintsValuesInTheDefaultForms) {
  // Backslashes are read twice, first by C++ and then by the template: \\x41 and \\101 arrive as a
  // hex and an octal escape and both print A, while the backquoted text keeps its backslash.
  // Number literals print by value, not by spelling: 0x1p4 is 1 * 2^4 = 16, 017 is 8 + 7 = 15. A
  // verb that does not fit its operand, such as %d on the float 5, writes a complaint into the
  // output and does not fail the execution.
  runTable(
      {
          // Floats switch to an exponent at 1e+06 and below 1e-04; ints never.
          out("{{.n}} {{.big}} {{.small}} {{.f}} {{.i}}", "5 1e+06 1e-05 1.5 5"),
          out("{{5}} {{1e6}} {{1.0}} {{0x10}} {{0x1e}} {{0x1p4}} {{'a'}} {{-3}} {{1_000}} {{.5}} {{0o17}} {{017}}",
              "5 1e+06 1 16 30 16 97 -3 1000 0.5 15 15"),
          out("{{.t}} {{.no}} {{true}}", "true false true"),
          out("{{.list}} {{.nums}} {{.obj}} {{.emptylist}} {{.emptyobj}}",
              "[a b c] [3 <nil> 1] map[a:1 b:2 c:<nil>] [] map[]"),
          out("{{.options}}", "map[device:BAT0]"),
          out("{{printf \"%d-%s|%5s|%-4d|%.2f|%q\" .i .s .s .i .f .s}}", "5-text| text|5   |1.50|\"text\""),
          out("{{printf \"%d %s\" .n .i}}", "%!d(float64=5) %!s(int=5)"),
          out("{{printf \"%v %d %T %T\" .list .nums .list .obj}}",
              "[a b c] [%!d(float64=3) <nil> %!d(float64=1)] []interface {} map[string]interface {}"),
          out("{{printf \"%s\"}} {{printf \"%d\" 1 2}}", "%!s(MISSING) 1%!(EXTRA int=2)"),
          out("{{print 1 2 \"a\" 3 \"b\" \"c\"}}|{{println 1 \"a\"}}|", "1 2a3bc|1 a\n|"),
          out("{{html .html}}", "&lt;a href=&#39;x&#39;&gt;&amp;&lt;/a&gt;"),
          out("{{js .quoted}} {{js \"<a=b>&'\\x01\"}}", "echo \\\"a line\\\" \\u003Ca\\u003Db\\u003E\\u0026\\'\\u0001"),
          out("{{urlquery \"a b&c/d~\"}} {{urlquery 1 2}}", "a+b%26c%2Fd~ 1+2"),
          out("{{\"a\\tb\\u00e9\\x41\\101\"}} {{`raw\\n`}}", "a\tbéAA raw\\n"),
      },
      view());
}

// Zero, false, null, missing and empty strings, lists and objects count as false. and and or
// return an operand, not a boolean: {{or .empty .absent "d"}} is d, and {{or .absent .null}}, with
// nothing true, returns its last operand and prints <no value>. Given several right-hand operands,
// eq asks whether the first equals one of them, so {{eq .s "a" "text"}} is true.
TEST(Template, DecidesTruthAndCompares) {
  // The snippet between angle brackets is cut to twenty characters plus three dots when it is
  // longer. In the last row "lt .options.device " already takes 19, so just one digit of the
  // number is left. An error in a nested call points at that call: in {{and .t (index .list 9)}}
  // the column is 10, where index starts, not 2.
  runTable(
      {
          out("{{if 0}}a{{end}}{{if 0.0}}b{{end}}{{if .emptylist}}c{{end}}{{if .emptyobj}}d{{end}}{{if .no}}e{{end}}"
              "{{if .empty}}f{{end}}{{if .null}}g{{end}}{{if .absent}}h{{end}}{{if .obj}}i{{end}}{{if 1}}j{{end}}"
              "{{if .s}}k{{end}}",
              "ijk"),
          out("{{not .t}} {{not .empty}} {{and 1 .s}} {{or .empty .absent \"d\"}} [{{and .empty .absent}}]",
              "false true text d []"),
          out("{{or .absent .null}} {{.s | and 1}} {{.empty | or 0}}", "<no value> text "),
          // and and or evaluate no further than the operand that decides.
          out("{{or .t (index .list 9)}} {{and .no (fail)}}", "true false"),
          err("{{and .t (index .list 9)}}",
              R"(template: t:1:10: executing "t" at <index .list 9>: error calling index: index out of range: 9)"),
          out("{{eq .s \"text\"}} {{eq .n 5.0}} {{eq .i 5}} {{ne .s \"x\"}} {{eq .s \"a\" \"text\"}} {{eq .t true}}",
              "true true true true true true"),
          out("{{eq .absent .null}} {{eq .absent nil}} {{eq .s nil}} {{eq .obj nil}} {{ne .null nil}}",
              "true true false false false"),
          out("{{lt .n 6.5}} {{lt 1 2}} {{le 2 2}} {{gt \"b\" \"a\"}} {{ge 1 2}} {{gt 2.5 .f}}",
              "true true true true false true"),
          // A number from the data is a float, one in the template an int.
          err("{{eq .n 5}}",
              R"(template: t:1:2: executing "t" at <eq .n 5>: error calling eq: incompatible types for comparison)"),
          err("{{if lt .i .n}}x{{end}}",
              R"(template: t:1:5: executing "t" at <lt .i .n>: error calling lt: incompatible types for comparison)"),
          err("{{lt .t .t}}",
              R"(template: t:1:2: executing "t" at <lt .t .t>: error calling lt: invalid type for comparison)"),
          err("{{gt .absent 1}}",
              R"(template: t:1:2: executing "t" at <gt .absent 1>: error calling gt: invalid type for comparison)"),
          err("{{eq .s}}",
              R"(template: t:1:2: executing "t" at <eq .s>: error calling eq: missing argument for comparison)"),
          err("{{eq .list .list}}",
              R"(template: t:1:2: executing "t" at <eq .list .list>: error calling eq: non-comparable type [a b c]: []interface {})"),
          err("{{lt .options.device 10000000000000}}",
              R"(template: t:1:2: executing "t" at <lt .options.device 1...>: error calling lt: incompatible types for comparison)"),
      },
      view());
}

// A variable belongs to the block that declares it: := inside a block makes a new one, while =
// writes to the one outside. So in the row giving "2 21" the first half prints 2 after the if, and
// the second half prints 2 inside it and 1 after it. with and range rebind dot, but their else
// branches keep the outer one, and $ still names the whole data inside a loop.
TEST(Template, RunsIfWithRangeAndVariables) {
  // Reading an undeclared variable is refused by the parser, but assigning to one is found only on
  // execution, which is why the $z row has a column. Its 70 is the offset of the assigned value:
  // the seven actions before it take 63 bytes and "{{$z = " takes 7 more. Ranging over an integer
  // counts from zero, so 3, 2 and 0 give 012, 01 and the dash of the else branch.
  runTable(
      {
          out("{{if .t}}yes{{end}}{{if .empty}}yes{{else}}no{{end}}", "yesno"),
          out("{{if .absent}}a{{else if .null}}b{{else if .nums}}c{{else}}d{{end}}", "c"),
          out("{{with .options}}{{.device}}{{end}} {{with .absent}}x{{else}}none{{end}}", "BAT0 none"),
          out("{{with .absent}}x{{else with .s}}{{.}}{{end}} {{with $o := .options}}{{$o.device}}{{.device}}{{end}}",
              "text BAT0BAT0"),
          out("{{range .list}}[{{.}}]{{end}}", "[a][b][c]"),
          out("{{range $i, $e := .list}}{{$i}}={{$e}} {{end}}", "0=a 1=b 2=c "),
          // Over an object: keys in bytewise order.
          out("{{range $k, $v := .obj}}{{$k}}:{{$v}};{{end}} {{range .obj}}{{.}}{{end}}",
              "a:1;b:2;c:<no value>; 12<no value>"),
          out("{{range .emptylist}}x{{else}}empty{{end}} {{range .absent}}x{{else}}none{{end}} "
              "{{range .null}}x{{else}}nil{{end}} {{range .emptyobj}}x{{else}}{{.s}}{{end}}",
              "empty none nil text"),
          out("{{range .list}}{{if eq . \"b\"}}{{break}}{{end}}{{.}}{{end}}", "a"),
          out("{{range .list}}{{if eq . \"b\"}}{{continue}}{{end}}{{.}}{{end}}", "ac"),
          out("{{range .list}}{{range $.list}}{{if eq . \"b\"}}{{break}}{{end}}{{.}}{{end}}|{{end}}", "a|a|a|"),
          out("{{range 3}}{{.}}{{end}}{{range $i := 2}}{{$i}}{{end}}{{range 0}}x{{else}}-{{end}}", "01201-"),
          err("{{range .s}}x{{end}}", R"(template: t:1:8: executing "t" at <.s>: range can't iterate over text)"),
          err("{{range $i, $e := 3}}{{end}}",
              R"(template: t:1:18: executing "t" at <3>: can't use 3 to iterate over more than one variable)"),
          out("{{$x := .s}}{{$x}} {{$.s}} {{range .list}}{{$.i}}{{end}}", "text text 555"),
          out("{{$x := 1}}{{if .t}}{{$x = 2}}{{end}}{{$x}} {{$y := 1}}{{if .t}}{{$y := 2}}{{$y}}{{end}}{{$y}}", "2 21"),
          out("{{$o := .options}}{{$o.device}} {{$k := \"\"}}{{range $k, $v := .obj}}{{end}}[{{$k}}]", "BAT0 []"),
          out("{{range $e := .list}}{{$e}}{{end}}{{$e := 0}}{{$e}}", "abc0"),
          out("{{$n := 0}}{{range .list}}{{$n = .}}{{end}}{{$n}}", "c"),
          err("{{$x := 1}}{{if .no}}{{$x := 2}}{{else}}{{$x = 3}}{{end}}{{$x}}{{$z = 1}}",
              R"(template: t:1:70: executing "t" at <1>: undefined variable: $z)"),
      },
      view());
}

// A piped value becomes the last argument: {{"a" | printf "%s-%s" "b"}} formats b first and prints
// b-a. index on a string yields a byte value, 101 for the e of text, whereas slice yields text.
// The third index of slice is accepted for lists and adds nothing to the result: 0 1 2 still gives
// [a].
TEST(Template, RunsPipelinesFunctionsAndCalls) {
  // Columns point at the function when the call fails, but at the argument when that has the wrong
  // type: in {{printf .n}} printf starts at 2 and .n at 9. 9223372036854775808 is 2^63, one past
  // the largest signed 64-bit integer, and fails on execution, while the twenty-digit literal in
  // the parse table is refused earlier, by the parser. len tells missing from null, which a
  // function in the caller's table cannot do.
  runTable(
      {
          out("{{.s | printf \"%s!\"}} {{\"a\" | printf \"%s-%s\" \"b\"}} {{.i | eq 5}}", "text! b-a true"),
          out("{{(index .list 0) | printf \"%q\"}} {{(.options).device}} {{(index .list 0)}}", "\"a\" BAT0 a"),
          out("{{len .list}} {{len .s}} {{len .obj}} {{len .emptylist}} {{.list | len}}", "3 4 3 0 3"),
          out("{{index .list 1}} {{index .obj \"a\"}} {{index .options \"device\"}} {{index . \"options\" \"device\"}}",
              "b 1 BAT0 BAT0"),
          out("{{index .s 1}} {{index .list}}", "101 [a b c]"),
          out("{{slice .list 1}} {{slice .list 1 2}} {{slice .s 1 3}} {{slice .list}} {{slice .list 0 1 2}}",
              "[b c] [b] ex [a b c] [a]"),
          err("{{index .list 1.0}}",
              R"(template: t:1:2: executing "t" at <index .list 1.0>: error calling index: cannot index slice/array with type float64)"),
          err("{{index .obj 1}}",
              R"(template: t:1:2: executing "t" at <index .obj 1>: error calling index: value has type int; should be string)"),
          err("{{index .absent 1}}",
              R"(template: t:1:2: executing "t" at <index .absent 1>: error calling index: index of untyped nil)"),
          err("{{index .t 1}}",
              R"(template: t:1:2: executing "t" at <index .t 1>: error calling index: can't index item of type bool)"),
          err("{{slice .list 2 1}}",
              R"(template: t:1:2: executing "t" at <slice .list 2 1>: error calling slice: invalid slice index: 2 > 1)"),
          err("{{slice .s 0 1 2}}",
              R"(template: t:1:2: executing "t" at <slice .s 0 1 2>: error calling slice: cannot 3-index slice a string)"),
          err("{{len .absent}}",
              R"(template: t:1:2: executing "t" at <len .absent>: error calling len: reflect: call of reflect.Value.Type on zero Value)"),
          err("{{len .null}}",
              R"(template: t:1:2: executing "t" at <len .null>: error calling len: len of nil pointer)"),
          err("{{len 3}}", R"(template: t:1:2: executing "t" at <len 3>: error calling len: len of type int)"),
          err("{{call .s}}",
              R"(template: t:1:2: executing "t" at <call .s>: error calling call: non-function .s of type string)"),
          err("{{call .absent}}",
              R"(template: t:1:2: executing "t" at <call .absent>: error calling call: call of nil)"),
          err("{{fail}}", R"(template: t:1:2: executing "t" at <fail>: error calling fail: boom)"),
          err("{{len 1 2}}", R"(template: t:1:2: executing "t" at <len>: wrong number of args for len: want 1 got 2)"),
          err("{{1 | quote 2}}",
              R"(template: t:1:6: executing "t" at <quote>: wrong number of args for quote: want 1 got 2)"),
          err("{{printf}}",
              R"(template: t:1:2: executing "t" at <printf>: wrong number of args for printf: want at least 1 got 0)"),
          err("{{and}}",
              R"(template: t:1:2: executing "t" at <and>: wrong number of args for and: want at least 1 got 0)"),
          err("{{printf .n}}",
              R"(template: t:1:9: executing "t" at <.n>: wrong type for value; expected string; got float64)"),
          err("{{printf .absent}}", R"(template: t:1:9: executing "t" at <.absent>: invalid value; expected string)"),
          err("{{printf 5}}", R"(template: t:1:9: executing "t" at <5>: expected string; found 5)"),
          err("{{printf nil}}", R"(template: t:1:9: executing "t" at <nil>: cannot assign nil to string)"),
          err("{{.s 1}}", R"(template: t:1:2: executing "t" at <.s>: s is not a method but has arguments)"),
          err("{{1 | .s}}", R"(template: t:1:6: executing "t" at <.s>: s is not a method but has arguments)"),
          err("{{\"x\" 1}}", R"(template: t:1:2: executing "t" at <"x">: can't give argument to non-function "x")"),
          err("{{$ 1}}", R"(template: t:1:2: executing "t" at <$>: can't give argument to non-function $)"),
          err("{{nil}}", R"(template: t:1:2: executing "t" at <nil>: nil is not a command)"),
          err("{{9223372036854775808}}",
              R"(template: t:1:2: executing "t" at <9223372036854775808>: 9223372036854775808 overflows int)"),
          // Positions count bytes from the start of their line.
          err("a\n  {{.null.x}}",
              R"(template: t:2:9: executing "t" at <.null.x>: nil pointer evaluating interface {}.x)"),
      },
      view());
}

// Definitions are gathered during parsing, so a template may be called ahead of its define. A call
// without an argument leaves dot missing, hence X<no value>. The body of a block is a template of
// its own, which is why {{break}} inside one is refused even when the block stands in a range.
TEST(Template, DefinesAndCallsTemplates) {
  // An error inside a called template names that template, with the position counted in the whole
  // text: the null field under x is reported as executing "x" at 2:7. In the recursion row, column
  // 25 is the quoted name in the inner call: 14 bytes of define, two braces, the word template and
  // a space come before it.
  runTable(
      {
          out("{{define \"x\"}}[{{.}}]{{end}}{{template \"x\" .s}}", "[text]"),
          out("{{template \"x\"}}{{define \"x\"}}X{{.}}{{end}}", "X<no value>"),
          out("{{block \"b\" .s}}<{{.}}>{{end}} {{template \"b\" 1}}", "<text> <1>"),
          // Within one text a block and a define of the same name clash; an
          // empty define gives way.
          err("{{block \"b\" .}}default{{end}}{{define \"b\"}}own{{end}}",
              R"(template: t:1: template: multiple definition of template "b")"),
          out("{{block \"b\" .s}}{{.}}{{end}}{{define \"b\"}} {{end}}", "text"),
          // A called template sees only its own dot and $.
          out("{{define \"x\"}}{{$}}{{.}}{{end}}{{$v := 1}}{{template \"x\" 2}}{{$v}}", "221"),
          err("{{template \"nope\"}}",
              R"(template: t:1:11: executing "t" at <{{template "nope"}}>: template "nope" not defined)"),
          err("{{define \"x\"}}\n{{.null.a}}{{end}}{{template \"x\" .}}",
              R"(template: t:2:7: executing "x" at <.null.a>: nil pointer evaluating interface {}.a)"),
          err("{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}",
              R"(template: t:1:25: executing "r" at <{{template "r" .}}>: exceeded maximum template depth (200))"),
          err("{{define \"x\"}}a{{end}}{{define \"x\"}}b{{end}}",
              R"(template: t:1: template: multiple definition of template "x")"),
          err("{{define \"x\"}}a{{else}}b{{end}}", R"(template: t:1: unexpected {{else}} in define clause)"),
          err("{{template .s}}", R"(template: t:1: unexpected ".s" in template clause)"),
          err("{{if .t}}{{define \"x\"}}{{end}}{{end}}", R"(template: t:1: unexpected <define> in command)"),
          err("{{range .list}}{{block \"b\" .}}{{break}}{{end}}{{end}}",
              R"(template: t:1: {{break}} outside {{range}})"),
          // A block, unlike a template call, must name its dot.
          err("{{block \"b\"}}x{{end}}", "template: t:1: missing value for block clause"),
      },
      view());
}

// A dash trims only when white space parts it from the content of the action; otherwise it is a
// minus sign. {{- 3}} removes the newline before it and prints 3, while {{-3}} prints -3. Trimming
// takes the whole run of spaces, tabs and newlines on the side of the dash.
TEST(Template, TrimsSpaceAndDropsComments) {
  runTable(
      {
          out("a  {{- .s -}}  b", "atextb"),
          out("a \n\t{{- /* c */ -}}\n b", "ab"),
          out("{{/* comment\n over lines */}}x{{/**/}}", "x"),
          out("a\n{{- 3}} {{-3}} {{3 -}}\n b", "a3 -3 3b"),
          out("  {{- \"\" -}}  ", ""),
          err("{{/* x */ .s}}", R"(template: t:1: comment ends before closing delimiter)"),
          err("a{{/* x", R"(template: t:1: unclosed comment)"),
          err("{{/*\n*/}}\n{{end}}", R"(template: t:3: unexpected {{end}})"),
      },
      view());
}

TEST(Template, RefusesWhatDoesNotParse) {
  // The else branch of a range is not part of its loop, so {{continue}} there is refused. Function
  // names are looked up during parsing, so an unknown one fails before any data is seen, whether
  // it is called directly or stands in a pipeline. with accepts one variable and range at most
  // two.
  runTable(
      {
          err("{{.s", "template: t:1: unclosed action"),
          err("a\nb\n{{.s\n\n", "template: t:5: unclosed action started at t:3"),
          err("{{if .t}}x", "template: t:1: unexpected EOF"),
          err("{{end}}", "template: t:1: unexpected {{end}}"),
          err("{{else}}", "template: t:1: unexpected {{else}}"),
          err("{{if .t}}a{{else}}b{{else}}c{{end}}", "template: t:1: expected end; found {{else}}"),
          err("{{if}}{{end}}", "template: t:1: missing value for if"),
          err("{{}}", "template: t:1: missing value for command"),
          err("{{$x}}", "template: t:1: undefined variable \"$x\""),
          err("{{if .t}}{{$x := 1}}{{end}}{{$x}}", "template: t:1: undefined variable \"$x\""),
          err("{{break}}", "template: t:1: {{break}} outside {{range}}"),
          err("{{range .list}}{{else}}{{continue}}{{end}}", "template: t:1: {{continue}} outside {{range}}"),
          err("{{range .list}}{{break 1}}{{end}}", "template: t:1: unexpected \"1\" in {{break}}"),
          err("{{.s | 3}}", "template: t:1: non executable command in pipeline stage 2"),
          err("{{(.s}}", "template: t:1: unclosed left paren"),
          err("{{.s)}}", "template: t:1: unexpected right paren"),
          err("{{1x}}", "template: t:1: bad number syntax: \"1x\""),
          err("{{1_}}", "template: t:1: illegal number syntax: \"1_\""),
          err("{{08}}", "template: t:1: integer overflow: \"08\""),
          err("{{99999999999999999999}}", "template: t:1: integer overflow: \"99999999999999999999\""),
          err("{{1e400}}", "template: t:1: illegal number syntax: \"1e400\""),
          err("{{1i}}", "template: t:1: complex number \"1i\" is not supported"),
          err("{{\"abc}}", "template: t:1: unterminated quoted string"),
          err("{{\"\\q\"}}", "template: t:1: invalid syntax"),
          err("{{'ab'}}", "template: t:1: malformed character constant: 'ab'"),
          err("{{.s #}}", "template: t:1: unexpected \"#\" in operand"),
          // Past ten bytes an item is cut to ten characters, which may be all of them.
          err("{{(1)\"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\"}}",
              "template: t:1: unexpected \"\\\"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\\\"\"... in operand"),
          err("{{(1)\"abcdefghijk\"}}", "template: t:1: unexpected \"\\\"abcdefghi\"... in operand"),
          err("{{.s = 1}}", "template: t:1: unexpected \"=\" in operand"),
          err("{{.a-b}}", "template: t:1: bad character U+002D '-'"),
          err("{{.s \x01}}", "template: t:1: unrecognized character in action: U+0001"),
          err("{{\"a\".b}}", "template: t:1: unexpected . after term \"\\\"a\\\"\""),
          err("{{with $x, $y := .s}}{{end}}", "template: t:1: too many declarations in with"),
          err("{{range $a, $b, $c := .list}}{{end}}", "template: t:1: too many declarations in range"),
          err("{{range $a, 1}}{{end}}", "template: t:1: range can only initialize variables"),
          err("{{range .list}}{{end}} {{-}}", "template: t:1: illegal number syntax: \"-\""),
          err("x\n{{upper 1}}", "template: t:2: function \"upper\" not defined"),
          err("{{.s | upper}}", "template: t:1: function \"upper\" not defined"),
      },
      view());
}

TEST(Template, UnknownFunctionFailsToParseWithTheTemplatesName) {
  Result<Template> t = Template::Parse("node-bar:block", "{{upper .module}}", testFuncs());
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Text(), R"(template: node-bar:block:1: function "upper" not defined)");
  // The same call parses where the caller's table has it.
  Funcs funcs = testFuncs();
  // The fixed count of one is what lets the body read a[0] without a check: a call with another
  // count is refused before the function runs, as the rows for quote show.
  funcs["upper"] = Function::Fixed(1, [](std::span<const Value> a) -> Result<Value> { return a[0]; });
  // Parsing alone proves the lookup, so the template is not executed.
  EXPECT_TRUE(Template::Parse("node-bar:block", "{{upper .module}}", funcs));
}

TEST(Template, CallersFunctionsComeBeforeBuiltinsAndKeywords) {
  Funcs funcs{
      {"len", Function::Fixed(1, [](std::span<const Value>) -> Result<Value> { return Value::String("L"); })},
      {"break", Function::Fixed(0, [](std::span<const Value>) -> Result<Value> { return Value::String("B"); })},
  };
  // With their usual meanings len would reject the 1 and {{break}} would end the loop without
  // printing. With the caller's table in force the output is L, then a B for each of the two
  // elements, which also shows that the loop runs to its end.
  Result<Template> t = Template::Parse("t", "{{len 1}}{{range .}}{{break}}{{end}}", funcs);
  ASSERT_TRUE(t) << t.error().Text();
  EXPECT_EQ(t->Execute(Value::Array({Value::Int(1), Value::Int(2)})), "LBB");
}

TEST(Template, QuotesAsJsonText) {
  runTable(
      {
          out("{{quote .s}} {{quote .n}} {{quote .i}} {{quote .f}} {{quote .big}}", R"("text" "5" "5" "1.5" "1e+06")"),
          out("{{quote .absent}} {{.absent | quote}} {{quote .null}}",
              R"("\u003cnil\u003e" "\u003cnil\u003e" "\u003cnil\u003e")"),
          out("{{quote .quoted}} {{quote \"a<b>&c\"}} {{quote .options}}",
              R"("echo \"a line\"" "a\u003cb\u003e\u0026c" "map[device:BAT0]")"),
          out("{{quote \"\\x7f\\n\\t\\x01\\u2028\\xff\"}}", R"("\u007f\n\t\u0001\u2028\ufffd")"),
          err("{{quote}}",
              R"(template: t:1:2: executing "t" at <quote>: wrong number of args for quote: want 1 got 0)"),
      },
      view());
}

// The data of the bar's block examples, read from JSON as the catalogue
// reads it: numbers are floats, objects keep the last of equal keys.
TEST(Template, RendersJsonDataAsThePeersDo) {
  Result<json::Document> doc =
      json::ParseWhole(R"({"shows":"battery","place":"status","bar":"bottom","options":{"device":"BAT0"},)"
                       R"("every":5,"limit":1000000,"cmd":"echo \"a line\"","b":1,"a":2,"B":3,"a":4,"none":null})");
  ASSERT_TRUE(doc);
  Result<Value> data = FromJson(doc->Root());
  ASSERT_TRUE(data) << data.error().Text();
  // Keys come in byte order, so capital B (0x42) precedes a (0x61), and the repeated a shows once,
  // as 4. The eq with two candidates filters out options and cmd. every arrived as a float, so
  // comparing it with the int literal 5 is an error; a template has to write 5.0 to compare it.
  runTable(
      {
          out("{{.every}} {{.limit}} {{.cmd}} {{quote .cmd}}", R"(5 1e+06 echo "a line" "echo \"a line\"")"),
          out("{{range $k, $v := .}}{{if not (eq $k \"options\" \"cmd\")}}{{$k}}={{$v}} {{end}}{{end}}",
              "B=3 a=4 b=1 bar=bottom every=5 limit=1e+06 none=<no value> place=status shows=battery "),
          out("{{.options.device}} {{.options.missing}} {{.none}}", "BAT0 <no value> <no value>"),
          err("{{if eq .every 5}}{{end}}",
              R"(template: t:1:5: executing "t" at <eq .every 5>: error calling eq: incompatible types for comparison)"),
      },
      *data);
  // The dereferences depend on all four keys being in the JSON text above. They go in as shows,
  // place, bar, options and are printed sorted, so the text does not depend on the order of
  // insertion.
  Value shown = Value::Object({{"shows", *data->Find("shows")},
                               {"place", *data->Find("place")},
                               {"bar", *data->Find("bar")},
                               {"options", *data->Find("options")}});
  EXPECT_EQ(Sprint(shown), "map[bar:bottom options:map[device:BAT0] place:status shows:battery]");
}

TEST(Template, JsonConversionRefusesWhatItCannotHold) {
  Result<json::Document> big = json::ParseWhole(R"({"n":[1e400]})");
  ASSERT_TRUE(big);
  // JSON grammar sets no range for numbers, so the document parses and the check falls to the
  // conversion. The largest double is about 1.8e308; 1e400 is refused instead of becoming
  // infinity.
  Result<Value> refused = FromJson(big->Root());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "template data number 1e400 does not fit a 64-bit float");

  // Tries both sides of the bound: kMaxValueDepth nested arrays convert, and one more pair of
  // brackets is refused. The JSON parser accepts both texts, so the refusal comes from FromJson
  // itself.
  std::string deep(kMaxValueDepth, '[');
  deep += std::string(kMaxValueDepth, ']');
  Result<json::Document> ok = json::ParseWhole(deep);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(FromJson(ok->Root()));
  Result<json::Document> deeper = json::ParseWhole("[" + deep + "]");
  ASSERT_TRUE(deeper);
  Result<Value> tooDeep = FromJson(deeper->Root());
  ASSERT_FALSE(tooDeep);
  EXPECT_EQ(tooDeep.error().Text(), "template data is nested deeper than 100 levels");

  // The generic JSON value converts the same way.
  Result<json::Any> any = json::ToAny(json::ParseWhole(R"({"x":[1,"a",null,true]})")->Root());
  ASSERT_TRUE(any);
  // The parsed document was a temporary and is gone by now, so this step depends on any staying
  // valid without it.
  Result<Value> fromAny = FromAny(*any);
  ASSERT_TRUE(fromAny);
  EXPECT_EQ(
      *fromAny,
      Value::Object({{"x", Value::Array({Value::Float(1), Value::String("a"), Value::Null(), Value::Bool(true)})}}));
}

// One parsed Template serves four threads at once, so each execution must keep its own variables
// and output. For k = 7 the data is the list [7, "k"] with n = 7, and the text must be 0"7"1"k"7;
// a value leaking in from another thread would show up as a different number.
TEST(Template, ExecutesManyTimesAndFromManyThreads) {
  Result<Template> t =
      Template::Parse("t", "{{range $i, $e := .list}}{{$i}}{{quote $e}}{{end}}{{$x := .n}}{{$x}}", testFuncs());
  ASSERT_TRUE(t);
  auto data = [](int k) {
    return Value::Object({{"list", Value::Array({Value::Int(k), Value::String("k")})}, {"n", Value::Int(k)}});
  };
  std::vector<std::thread> threads;
  // One counter per worker. A thread writes only to its own slot, so no lock is needed, and the
  // counters are read after the joins.
  std::vector<int> bad(4, 0);
  for (int w = 0; w < 4; ++w) {
    // w is captured by copy because the loop changes it while the threads run. The rest is
    // captured by reference and outlives the threads, which are joined before the function
    // returns.
    threads.emplace_back([&, w] {
      for (int k = 0; k < 500; ++k) {
        std::string want = "0\"" + std::to_string(k) + "\"1\"k\"" + std::to_string(k);
        if (t->Execute(data(k)) != want) ++bad[static_cast<size_t>(w)];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
}

// ExecuteTo appends to the caller's string and does not roll back: the "> " already there stays, a
// and text are written, .null.x fails, and the b is not reached. Execute returns either the text
// or the error, so it suits a caller who has no use for partial output.
TEST(Template, ExecuteToKeepsWhatWasWrittenBeforeAFailure) {
  Result<Template> t = Template::Parse("t", "a{{.s}}{{.null.x}}b");
  ASSERT_TRUE(t);
  std::string text = "> ";
  Status s = t->ExecuteTo(text, view());
  ASSERT_FALSE(s);
  EXPECT_EQ(text, "> atext");
  // The main text counts as a definition under the name given to Parse.
  EXPECT_TRUE(t->Defines("t"));
  EXPECT_FALSE(t->Defines("x"));
  EXPECT_EQ(t->Name(), "t");
}

// Two budgets apply to one execution, steps of work and bytes of text, because neither covers the
// other: an empty loop makes no text, and a few steps can make a great deal of it.
TEST(Template, BoundsTheWorkAndTheTextOfOneExecution) {
  // Folds the output, a parse error and an execution error into one string, so a case can be
  // checked with a single comparison.
  auto run = [](std::string_view text, Limits limits) {
    Result<Template> t = Template::Parse("t", text);
    if (!t) return t.error().Text();
    Result<std::string> r = t->Execute(view(), limits);
    return r ? *r : r.error().Text();
  };
  // Only the tail is compared, because an execution error starts with a position and a snippet
  // that do not matter for the budgets.
  auto endsWith = [](const std::string& s, std::string_view tail) { return s.ends_with(tail); };
  Limits few{.steps = 100, .bytes = 1000};
  // The body is empty, so the loop can be stopped only if its passes use up steps by themselves.
  EXPECT_PRED2(endsWith, run("{{range 1000000000000}}{{end}}", few), ": exceeded maximum steps (100)");
  // Each loop has just three elements, but five nested ones make 3^5 = 243 innermost passes, more
  // than the 100 steps allowed. The count therefore has to run across loops and not start again in
  // each.
  EXPECT_PRED2(endsWith,
               run("{{range .list}}{{range $.list}}{{range $.list}}{{range $.list}}{{range $.list}}"
                   "{{.}}{{end}}{{end}}{{end}}{{end}}{{end}}",
                   few),
               ": exceeded maximum steps (100)");
  // Text counts whether it is written or only kept in a variable.
  std::string hundred;
  for (int k = 0; k < 10; ++k) hundred += "0123456789";
  // Ten passes of ten bytes come to exactly 100, which is still allowed; the eleventh pass in the
  // next case goes over.
  EXPECT_EQ(run("{{range 10}}0123456789{{end}}", {.steps = 100, .bytes = 100}), hundred);
  EXPECT_PRED2(endsWith, run("{{range 11}}0123456789{{end}}", {.steps = 100, .bytes = 100}),
               ": exceeded maximum text size (100 bytes)");
  // print joins two strings without a space, so $a doubles on each pass, starting from 2 bytes:
  // the ninth doubling alone makes 1024. Nothing is written, so the loop is caught only because
  // the text held in the variable counts.
  EXPECT_PRED2(endsWith, run("{{$a := \"xx\"}}{{range 20}}{{$a = print $a $a}}{{end}}", few),
               ": exceeded maximum text size (1000 bytes)");
  // A format's widths are weighed before anything is formatted; one that
  // grows past a million ends the format, as the peers' formatter does.
  EXPECT_EQ(run("{{printf \"%9999999d\" 1}}", {.steps = 100, .bytes = size_t{1} << 20}),
            R"(template: t:1:2: executing "t" at <printf "%9999999d" 1>: exceeded maximum text size (1048576 bytes))");
  // The width of seven nines above is still taken as a width and fails on the byte budget. With
  // eight nines the format ends at that point: the rest of it, |%d included, is dropped, and both
  // arguments are listed as extras. The same holds for a precision.
  EXPECT_EQ(run("{{printf \"%99999999d|%d\" 1 2}} {{printf \"%.99999999f\" 1.0}}", {}),
            "%!(NOVERB)%!(EXTRA int=1, int=2) %!(NOVERB)%!(EXTRA float64=1)");
  EXPECT_EQ(run("{{printf \"%8d|%-3s|\" 1 \"a\"}}", few), "       1|a  |");
  // Copying a list is work: a loop that slices a long list of the data
  // again and again must not slip under the step count.
  std::vector<Value> many(1000, Value::Float(1));
  // Fifty slices of 1000 elements copy 50,000 of them, well over the 10,000 steps allowed, while
  // fifty passes alone would be far below. The limit is reached only if the copied elements are
  // counted.
  Value longList = Value::Object({{"l", Value::Array(many)}});
  Result<Template> slicer = Template::Parse("t", "{{range 50}}{{$x := slice $.l 0}}{{end}}");
  ASSERT_TRUE(slicer);
  Result<std::string> sliced = slicer->Execute(longList, {.steps = 10'000, .bytes = 1000});
  ASSERT_FALSE(sliced);
  EXPECT_PRED2(endsWith, sliced.error().Text(), ": exceeded maximum steps (10000)");
}

// Hostile nesting must end in an error, not in a stack overflow, on a
// thread with a small stack.
struct DeepRun {
  // Holds one entry per case in the order runDeep pushes them; the test reads them by index, so
  // the two must be changed together.
  std::vector<std::string> errors;
};

// The signature is the one pthread_create asks for. Results are collected here and checked by the
// test after the join, since the ASSERT macros of gtest return without a value and cannot be used
// in a function that returns a pointer.
void* runDeep(void* arg) {
  auto* run = static_cast<DeepRun*>(arg);
  auto failure = [&](const std::string& text) {
    Result<Template> t = Template::Parse("t", text);
    if (!t) return t.error().Text();
    Result<std::string> r = t->Execute(Value());
    return r ? std::string("ok") : r.error().Text();
  };
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Blocks and parentheses are each tried at the exact bound and one above it. The recursive case
  // stays one block below the bound, so that it parses and fails only on execution, with most - 1
  // blocks open in each nested call.
  int most = kMaxParseDepth;
  run->errors.push_back(failure(repeat("{{if 1}}", most) + repeat("{{end}}", most)));
  run->errors.push_back(failure(repeat("{{if 1}}", most + 1) + repeat("{{end}}", most + 1)));
  run->errors.push_back(failure("{{" + repeat("(", most) + "1" + repeat(")", most) + "}}"));
  run->errors.push_back(failure("{{" + repeat("(", most + 1) + "1" + repeat(")", most + 1) + "}}"));
  // The deepest body, calling itself at its innermost point.
  run->errors.push_back(failure("{{define \"r\"}}" + repeat("{{with 1}}", most - 1) + "{{template \"r\" (1)}}" +
                                repeat("{{end}}", most - 1) + "{{end}}{{template \"r\"}}"));
  return nullptr;
}

// std::thread has no way to set a stack size, hence the pthread calls. The size must be set on
// attr before pthread_create reads it, and run may be read only after the join.
TEST(Template, BoundsNestingWithinASmallStack) {
  DeepRun run;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
  constexpr size_t kStack = size_t{4} << 20;  // sanitizer and unoptimised frames are many times larger
#else
  // 256 KiB shared by 200 nested template calls is about 1310 bytes for each, open blocks
  // included. Larger stack frames in the parser or the executor can therefore show up here as a
  // crash.
  constexpr size_t kStack = size_t{256} << 10;
#endif
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, runDeep, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // Stops the test before the indexing below if an entry is missing.
  ASSERT_EQ(run.errors.size(), 5u);
  EXPECT_EQ(run.errors[0], "ok");
  EXPECT_EQ(run.errors[1], "template: t:1: max block depth exceeded");
  EXPECT_EQ(run.errors[2], "ok");
  EXPECT_EQ(run.errors[3], "template: t:1: max expression depth exceeded");
  // The start of this message holds a column that moves with kMaxParseDepth, so only the fixed
  // part is looked for.
  EXPECT_NE(run.errors[4].find("exceeded maximum template depth (200)"), std::string::npos) << run.errors[4];
}

}  // namespace
}  // namespace vorl::platform::tmpl
