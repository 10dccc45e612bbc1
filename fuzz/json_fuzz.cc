// Arbitrary bytes through both reader entries, the writer and the codec.
// Whatever reads must write back to a text that reads again and writes the
// same bytes; nothing may crash or trip a sanitizer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/small_stack.h"
#include "platform/fmt/fmt.h"
#include "platform/json/json.h"

namespace json = vorl::platform::json;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

struct Inner {
  std::string name;
  int64_t n = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &Inner::name, json::OmitEmpty), json::Field("n", &Inner::n));
  }
};

struct Record {
  int64_t v = 0;
  uint64_t revision = 0;
  int8_t small = 0;
  bool flag = false;
  double d = 0;
  std::string text;
  std::vector<std::string> list;
  std::optional<std::vector<int64_t>> ints;
  std::map<std::string, Inner> map;
  std::optional<Inner> inner;
  std::vector<Inner> inners;
  json::Raw raw;
  json::Any any;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("v", &Record::v), json::Field("revision", &Record::revision, json::OmitEmpty),
        json::Field("small", &Record::small, json::OmitEmpty), json::Field("flag", &Record::flag, json::OmitEmpty),
        json::Field("d", &Record::d), json::Field("text", &Record::text), json::Field("list", &Record::list),
        json::Field("ints", &Record::ints, json::OmitEmpty), json::Field("map", &Record::map),
        json::Field("inner", &Record::inner, json::OmitEmpty), json::Field("inners", &Record::inners, json::AlwaysList),
        json::Field("raw", &Record::raw, json::OmitEmpty), json::Field("any", &Record::any, json::OmitEmpty));
  }
};

// Written text reads again and writes the same bytes.
void writesStably(const json::Value& v) {
  json::Writer w;
  w.Write(v);
  auto again = json::ParseWhole(w.Text());
  require(again.has_value());
  json::Writer w2;
  w2.Write(again->Root());
  require(w.Text() == w2.Text());

  json::Writer sorted;
  sorted.WriteSorted(v);
  require(json::ParseWhole(sorted.Text()).has_value());

  auto compact = json::Compact(v.Raw());
  require(compact.has_value());
  require(json::ParseWhole(*compact).has_value());

  auto literal = json::ToAny(v, json::Numbers::Literal);
  require(literal.has_value());
  std::string tree = json::ToJson(*literal);
  auto treeAgain = json::ParseWhole(tree);
  require(treeAgain.has_value());
  auto literalAgain = json::ToAny(treeAgain->Root(), json::Numbers::Literal);
  require(literalAgain.has_value() && *literalAgain == *literal);

  (void)vorl::platform::fmt::Sprintf("%v %q %T", v, v, v);
}

void decodesStably(const json::Value& v, json::Mode mode) {
  Record r;
  (void)json::DecodeValue(v, r, mode);
  // A read record holds nothing JSON cannot hold, so it always writes.
  auto bytes = json::Marshal(r);
  require(bytes.has_value());
  Record back;
  require(json::UnmarshalStrict(*bytes, back).has_value());
  require(json::Marshal(back) == *bytes);
}

void fuzzOne(std::string_view text) {
  auto whole = json::ParseWholeView(text);
  if (whole) {
    writesStably(whole->Root());
    decodesStably(whole->Root(), json::Mode::Lenient);
    decodesStably(whole->Root(), json::Mode::Strict);
  }

  auto first = json::ParseFirst(std::string(text));
  require(!whole || first.has_value());
  if (first) {
    require(first->End() <= text.size());
    // The first value alone is a whole text of its own.
    auto alone = json::ParseWholeView(text.substr(0, first->End()));
    require(alone.has_value() && alone->Root().Raw() == first->Root().Raw());
    writesStably(first->Root());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // No walk over a read value may need stack in proportion to its nesting:
  // inputs that nest run on a thread with a small stack, so a walk that
  // recursed would overflow it even under the sanitizers' large frames.
  vorl::fuzz::runInput(fuzzOne, text);
  return 0;
}
