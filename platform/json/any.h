// A generic JSON value that owns its data: what a peer's reader makes of a
// value decoded into an interface. Objects hold each key once (the last
// duplicate wins) in bytewise key order; numbers keep a literal text.
//
// Reading a Value into an Any either keeps every number's literal as written
// (Numbers::Literal, for trees that are written back verbatim) or reads it as
// a 64-bit float (Numbers::Float64, the usual generic member): then the
// literal is the float's own layout ("1e2" becomes "100") and an overflowing
// number is a type error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/value.h"

namespace vorl::platform::json {

struct AnyMember;

class Any {
 public:
  // Null.
  Any();
  // Copying, comparing and destroying walk the value with a stack of their
  // own, so a value nested to the reader's depth limit needs no deep call
  // stack. Moves are declared here and defaulted below, where AnyMember is
  // complete.
  Any(const Any&);
  Any(Any&&) noexcept;
  Any& operator=(const Any&);
  Any& operator=(Any&&) noexcept;
  ~Any();
  static Any Bool(bool b);
  // A number from its literal text (not checked).
  static Any Number(std::string literal);
  // A float; NaN and the infinities are held too, and the writer refuses them.
  static Any Float(double d);
  static Any String(std::string s);
  static Any Array(std::vector<Any> items = {});
  // An empty object; fill it with Set.
  static Any Object();

  json::Kind Kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsObject() const { return kind_ == Kind::Object; }
  bool IsArray() const { return kind_ == Kind::Array; }

  bool AsBool() const { return kind_ == Kind::Bool && bool_; }
  // A string's text or a number's literal; empty for other kinds.
  const std::string& AsString() const;
  std::string_view Literal() const;
  std::optional<double> AsDouble() const;

  std::vector<Any>& Items() { return items_; }
  const std::vector<Any>& Items() const { return items_; }
  // An object's members in bytewise key order.
  const std::vector<AnyMember>& Members() const { return members_; }
  std::vector<AnyMember>& Members() { return members_; }

  const Any* Find(std::string_view key) const;
  Any* Find(std::string_view key);
  // Sets a member (replacing one of the same key); makes a non-object an
  // empty object first.
  Any& Set(std::string key, Any v);
  // Removes the member of that key; whether there was one.
  bool Erase(std::string_view key);

  bool operator==(const Any& o) const;

 private:
  // The reading of a parsed value, which fills each value in its place.
  friend struct AnyFill;
  bool hasChildren() const { return !items_.empty() || !members_.empty(); }
  // Copies the kind and text, not the elements.
  void copyOwn(const Any& o) {
    kind_ = o.kind_;
    bool_ = o.bool_;
    text_ = o.text_;
  }

  json::Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::string text_;  // string or number literal
  std::vector<Any> items_;
  std::vector<AnyMember> members_;
};

struct AnyMember {
  std::string key;
  Any value;
  bool operator==(const AnyMember&) const = default;
};

inline Any::Any() = default;
inline Any::Any(Any&&) noexcept = default;
inline Any& Any::operator=(Any&&) noexcept = default;

enum class Numbers { Float64, Literal };

// The generic form of a parsed value. Fails only in Float64 mode, on a
// number that overflows a 64-bit float.
Result<Any> ToAny(const Value& v, Numbers numbers = Numbers::Float64);
// A JSON text of a generic value (compact, objects sorted).
std::string ToJson(const Any& v);

// Hooks of platform/fmt, as for Value.
void FormatValue(std::string& out, const Any& v, char verb);
std::string TypeName(const Any& v);

}  // namespace vorl::platform::json
