/*
 * Converts numbers, looks up children and prints for parsed values. The number reads work from the
 * literal's source text on each call and give none when it does not fit the type asked for. The
 * lookups walk the document's flat array through Items() and Members(), whose ranges are empty for
 * a value of the wrong kind, so neither lookup tests the kind itself.
 */
#include "platform/json/value.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/json/any.h"

namespace vorl::platform::json {

namespace {

bool isIntegerLiteral(std::string_view lit) {
  return !lit.empty() && lit.find_first_of(".eE") == std::string_view::npos;
}

// The decimal exponent of a literal's leading digit, for telling overflow
// from underflow when the conversion is out of range.
long magnitude(std::string_view lit) {
  size_t i = lit.front() == '-' ? 1 : 0;
  size_t e = lit.find_first_of("eE");
  std::string_view mant = lit.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i);
  long exp = 0;
  if (e != std::string_view::npos) {
    std::string_view x = lit.substr(e + 1);
    // from_chars takes no leading plus, so the exponent of 1e+400 would otherwise stay 0.
    if (!x.empty() && x.front() == '+') x.remove_prefix(1);
    auto [ptr, ec] = std::from_chars(x.data(), x.data() + x.size(), exp);
    // An exponent beyond long is held at half the limit, which leaves room for the digit counts
    // added or subtracted below.
    if (ec == std::errc::result_out_of_range)
      exp = x.front() == '-' ? std::numeric_limits<long>::min() / 2 : std::numeric_limits<long>::max() / 2;
  }
  size_t dot = mant.find('.');
  std::string_view whole = mant.substr(0, dot);
  size_t lead = whole.find_first_not_of('0');
  // 123e2 gives 2 + 3 - 1 = 4, as in 1.23e4.
  if (lead != std::string_view::npos) return exp + static_cast<long>(whole.size() - lead) - 1;
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : mant.substr(dot + 1);
  size_t nz = frac.find_first_not_of('0');
  if (nz == std::string_view::npos) return std::numeric_limits<long>::min() / 2;  // zero
  // 0.001e400 gives 400 - 2 - 1 = 397.
  return exp - static_cast<long>(nz) - 1;
}

}  // namespace

std::optional<double> Value::AsDouble() const {
  if (kind_ != Kind::Number) return std::nullopt;
  std::string_view lit = Raw();
  double d = 0;
  auto [ptr, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), d);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow alike and leaves d unset. 1e400 has magnitude 400
    // and gives none; -1e-400 has -400 and keeps its sign as -0.0.
    if (magnitude(lit) > 0) return std::nullopt;
    return lit.front() == '-' ? -0.0 : 0.0;
  }
  if (ec != std::errc() || ptr != lit.data() + lit.size()) return std::nullopt;
  return d;
}

std::optional<int64_t> Value::AsInt64() const {
  std::string_view lit = Literal();
  if (!isIntegerLiteral(lit)) return std::nullopt;
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), n);
  // 9223372036854775808, one past the range, ends here with none.
  if (ec != std::errc() || ptr != lit.data() + lit.size()) return std::nullopt;
  return n;
}

std::optional<uint64_t> Value::AsUint64() const {
  std::string_view lit = Literal();
  if (!isIntegerLiteral(lit) || lit.front() == '-') return std::nullopt;
  uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), n);
  if (ec != std::errc() || ptr != lit.data() + lit.size()) return std::nullopt;
  return n;
}

const Value* Value::At(size_t i) const {
  for (const Value& v : Items()) {
    // Elements differ in slot count, so the index is counted down step by step and not added to a
    // pointer.
    if (i-- == 0) return &v;
  }
  return nullptr;
}

const Value* Value::Find(std::string_view key) const {
  const Value* found = nullptr;
  for (Member m : Members()) {
    // No early exit: a later duplicate replaces an earlier one. The address outlives m because
    // value refers into the document.
    if (m.key == key) found = &m.value;
  }
  return found;
}

std::string_view GoTypeName(Kind k) {
  switch (k) {
    case Kind::Null: return "<nil>";
    case Kind::Bool: return "bool";
    case Kind::Number: return "float64";
    case Kind::String: return "string";
    case Kind::Array: return "[]interface {}";
    case Kind::Object: return "map[string]interface {}";
  }
  return "<nil>";
}

std::string TypeName(const Value& v) { return std::string(GoTypeName(v.Kind())); }

void FormatValue(std::string& out, const Value& v, char verb) {
  // Printed as its generic form, which already holds each key once, sorted.
  Result<Any> any = ToAny(v, Numbers::Literal);
  // If the conversion fails, out stays as it was.
  if (any) FormatValue(out, *any, verb);
}

}  // namespace vorl::platform::json
