// The values a text template reads: what a peer's template sees of data
// decoded into a generic interface. Missing (a key the data lacks) is kept
// apart from Null (a key whose value is null), and Int (a number written in
// code or in the template) from Float (every number decoded from JSON),
// because templates print and compare them differently.
//
// A Value is a small handle: scalars live inline, texts and containers are
// shared and never change, so copying one costs a reference count.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/any.h"
#include "platform/json/value.h"

namespace vorl::platform::tmpl {

struct Member;

class Value {
 public:
  enum class Kind : uint8_t { Missing, Null, Bool, Int, Float, String, Array, Object };

  // Missing.
  Value() = default;
  static Value Null();
  static Value Bool(bool b);
  static Value Int(int64_t i);
  static Value Float(double d);
  static Value String(std::string s);
  static Value Array(std::vector<Value> items);
  // Members in any order: they are kept in bytewise key order, and of two
  // members with the same key the later one stays.
  static Value Object(std::vector<Member> members);

  Kind kind() const { return kind_; }
  bool IsMissing() const { return kind_ == Kind::Missing; }
  // Missing or Null: the two forms of nothing.
  bool IsNil() const { return kind_ <= Kind::Null; }

  bool AsBool() const { return kind_ == Kind::Bool && u_.b; }
  int64_t AsInt() const { return kind_ == Kind::Int ? u_.i : 0; }
  double AsFloat() const { return kind_ == Kind::Float ? u_.d : 0; }
  // A string's text; empty for any other kind.
  std::string_view AsString() const;
  // An array's elements; empty for any other kind.
  std::span<const Value> Items() const;
  // An object's members in key order; empty for any other kind.
  std::span<const Member> Members() const;
  // The value of an object's member, or nullptr.
  const Value* Find(std::string_view key) const;
  // Bytes of a string, elements of an array, members of an object; else 0.
  size_t Size() const;

  // The same kind and contents (a float NaN equals nothing).
  bool operator==(const Value& o) const;

 private:
  Kind kind_ = Kind::Missing;
  union {
    bool b;
    int64_t i;
    double d;
  } u_{};
  // A std::string, a std::vector<Value> or a std::vector<Member> by kind.
  std::shared_ptr<const void> heap_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member&) const = default;
};

// The deepest nesting of arrays and objects FromJson and FromAny take: the
// printers and the executor walk values recursively, and data comes from
// outside.
inline constexpr size_t kMaxValueDepth = 100;

// A parsed JSON value as a template value: numbers as Float, objects with
// the last of duplicate keys. Fails on a number beyond a 64-bit float and on
// nesting deeper than kMaxValueDepth.
Result<Value> FromJson(const json::Value& v);
Result<Value> FromAny(const json::Any& v);

// The default text form, as Go's fmt.Sprint prints the value: a string as
// it is, true/false, numbers in their shortest form (a float switches to an
// exponent at 1e+06 and below 1e-04), "[a b]", "map[k:v]" in key order, and
// "<nil>" for Missing and Null alike.
void AppendText(std::string& out, const Value& v);
std::string Sprint(const Value& v);

// The value's Go type name: "string", "float64", "int", "bool",
// "[]interface {}", "map[string]interface {}", "<nil>" for Missing and Null.
std::string_view GoType(const Value& v);

// Hooks of platform/fmt: a Value prints under %v as AppendText does, and
// containers apply the verb to each element as Go does.
void FormatValue(std::string& out, const Value& v, char verb);
std::string TypeName(const Value& v);

}  // namespace vorl::platform::tmpl
