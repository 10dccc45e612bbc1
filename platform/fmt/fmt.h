// Go-style formatting for the system's messages: Sprintf takes the message
// texts as they stand, with the verbs %s %q %v %d %T %w %x %t %c %f %g and %%.
// Quote follows Go's quoting rules, so what a peer prints and what we print
// about the same value are the same bytes.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/fmt/traits.h"

namespace vorl::platform::fmt {

// ---- text helpers -------------------------------------------------------

// Go's strconv.Quote: printable Unicode kept, \a \b \f \n \r \t \v \\ \",
// \xNN for invalid bytes and low controls and DEL, \uXXXX / \UXXXXXXXX for
// other non-printable code points.
std::string Quote(std::string_view s);
// Go's strconv.QuoteRune: a character literal ('x', '\'', '\x01', '\u00a0').
std::string QuoteRune(char32_t r);
// Go's unicode.IsPrint: letters, marks, numbers, punctuation, symbols and
// U+0020.
bool IsPrint(char32_t r);
// Go's strings.TrimSpace over Unicode white space.
std::string_view TrimSpace(std::string_view s);
bool IsSpace(char32_t r);
// Code points in s, each invalid byte counting as one.
size_t RuneCount(std::string_view s);

// One decoded code point; an invalid byte decodes as U+FFFD of width 1.
struct Rune {
  char32_t value;
  size_t width;
};
Rune DecodeRune(std::string_view s, size_t at);
void AppendUtf8(std::string& out, char32_t r);

// Go's %v of a float64: shortest digits, exponent form when the decimal
// exponent is below -4 or at least 6 (1e+06, 1.234567e+06, 1e-05, 100000).
std::string FormatFloatV(double v);
// Go's strconv.FormatFloat for 64-bit floats with the formats 'e', 'f' and
// 'g'; precision -1 asks for the shortest digits that read back exactly.
std::string FormatFloat(double v, char format, int precision);

// ---- arguments ----------------------------------------------------------

// A formatting hook for the caller's own types. A type T can take part in
// Sprintf in one of these ways, tried in order:
//   - a free function found by lookup: void FormatValue(std::string& out, const T&, char verb)
//     and optionally std::string TypeName(const T&) for %T;
//   - a member std::string String() const (Go's Stringer), used for %v %s %q;
//   - being an Error (its text).
template <class T>
concept HasFormatValue = requires(std::string& out, const T& v, char verb) { FormatValue(out, v, verb); };
template <class T>
concept HasTypeName = requires(const T& v) {
  { TypeName(v) } -> std::convertible_to<std::string>;
};
namespace detail {
// Calls a type's TypeName hook from outside class Arg, whose own TypeName
// member would hide it from lookup.
template <class T>
std::string HookTypeName(const T& v) {
  return TypeName(v);
}
}  // namespace detail

template <class T>
concept Stringer = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string>;
};

class Arg;
// Appends one argument under one verb with flags already parsed.
struct Directive {
  char verb = 'v';
  bool minus = false, plus = false, sharp = false, zero = false, space = false;
  int width = -1, precision = -1;
};

class Arg {
 public:
  enum class Kind { Nil, Bool, Int, Uint, Byte, Rune, Float, String, Error, Custom };

  Arg(std::nullptr_t) : kind_(Kind::Nil) {}
  Arg(bool b) : kind_(Kind::Bool) { u_.b = b; }
  Arg(char c) : kind_(Kind::Byte) { u_.u = static_cast<unsigned char>(c); }
  Arg(unsigned char c) : kind_(Kind::Byte) { u_.u = c; }
  Arg(char32_t r) : kind_(Kind::Rune) { u_.u = r; }
  template <std::signed_integral T>
    requires(!std::same_as<T, char>)
  Arg(T i) : kind_(Kind::Int), type_(intName<T>()) {
    u_.i = i;
  }
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, unsigned char> && !std::same_as<T, char32_t> &&
             !std::same_as<T, char8_t> && !std::same_as<T, char16_t>)
  Arg(T u) : kind_(Kind::Uint), type_(uintName<T>()) {
    u_.u = u;
  }
  Arg(double d) : kind_(Kind::Float) { u_.d = d; }
  Arg(float f) : kind_(Kind::Float), type_("float32") { u_.d = f; }
  Arg(const char* s) : kind_(Kind::String), text_(s) {}
  Arg(std::string_view s) : kind_(Kind::String), text_(s) {}
  Arg(const std::string& s) : kind_(Kind::String), text_(s) {}
  Arg(const errors::Error& e) : kind_(Kind::Error), error_(&e) {}

  template <class T>
    requires(!std::is_arithmetic_v<T> && !std::is_convertible_v<const T&, std::string_view> &&
             !std::is_same_v<T, errors::Error> && !std::is_same_v<T, std::nullptr_t>)
  Arg(const T& v) : kind_(Kind::Custom), custom_(&v), print_(&printCustom<T>), name_(&nameOf<T>) {}

  Kind kind() const { return kind_; }
  const errors::Error* error() const { return kind_ == Kind::Error ? error_ : nullptr; }

  // Appends this argument under dir.
  void Format(std::string& out, const Directive& dir) const;
  // The Go type name for %T.
  std::string TypeName() const;

  // Formats a value of any supported type (used by containers and hooks).
  template <class T>
  static void Append(std::string& out, const T& v, char verb) {
    Directive s;
    s.verb = verb;
    Arg(v).Format(out, s);
  }

 private:
  template <class T>
  static constexpr const char* intName() {
    if constexpr (sizeof(T) == 1)
      return "int8";
    else if constexpr (sizeof(T) == 2)
      return "int16";
    else if constexpr (std::same_as<T, int>)
      return "int";
    else if constexpr (sizeof(T) == 4)
      return "int32";
    else
      return "int64";
  }
  template <class T>
  static constexpr const char* uintName() {
    if constexpr (sizeof(T) == 2)
      return "uint16";
    else if constexpr (std::same_as<T, unsigned>)
      return "uint";
    else if constexpr (sizeof(T) == 4)
      return "uint32";
    else
      return "uint64";
  }

  template <class T>
  static void printCustom(std::string& out, const void* p, const Directive& dir);
  template <class T>
  static std::string nameOf(const void* p);

  Kind kind_;
  const char* type_ = nullptr;
  union {
    bool b;
    int64_t i;
    uint64_t u;
    double d;
  } u_{};
  std::string_view text_;
  const errors::Error* error_ = nullptr;
  const void* custom_ = nullptr;
  void (*print_)(std::string&, const void*, const Directive&) = nullptr;
  std::string (*name_)(const void*) = nullptr;
};

namespace detail {
using traits::IsMap;
using traits::IsOptional;
using traits::IsVector;

// Writes s under the width and flags of dir (padding only).
void Pad(std::string& out, std::string_view s, const Directive& dir);
}  // namespace detail

template <class T>
void Arg::printCustom(std::string& out, const void* p, const Directive& dir) {
  const T& v = *static_cast<const T*>(p);
  if constexpr (HasFormatValue<T>) {
    std::string s;
    FormatValue(s, v, dir.verb);
    detail::Pad(out, s, dir);
  } else if constexpr (Stringer<T>) {
    Arg(std::string(v.String())).Format(out, dir);
  } else if constexpr (detail::IsVector<T>::value) {
    // Go prints a slice as its elements under the same verb, blank-separated.
    std::string s = "[";
    bool first = true;
    for (const auto& e : v) {
      if (!first) s += ' ';
      first = false;
      Directive inner;
      inner.verb = dir.verb;
      Arg(e).Format(s, inner);
    }
    s += ']';
    detail::Pad(out, s, dir);
  } else if constexpr (detail::IsMap<T>::value) {
    std::string s = "map[";
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) s += ' ';
      first = false;
      Directive inner;
      inner.verb = dir.verb;
      Arg(k).Format(s, inner);
      s += ':';
      Arg(e).Format(s, inner);
    }
    s += ']';
    detail::Pad(out, s, dir);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (v)
      Arg(*v).Format(out, dir);
    else
      Arg(nullptr).Format(out, dir);
  } else {
    static_assert(sizeof(T) == 0, "this type cannot be formatted: give it FormatValue or String()");
  }
}

template <class T>
std::string Arg::nameOf(const void* p) {
  const T& v = *static_cast<const T*>(p);
  if constexpr (HasTypeName<T>) {
    return detail::HookTypeName(v);
  } else if constexpr (detail::IsVector<T>::value) {
    using E = typename T::value_type;
    if constexpr (std::is_default_constructible_v<E>)
      return "[]" + Arg(E{}).TypeName();
    else
      return "[]?";
  } else if constexpr (detail::IsMap<T>::value) {
    using K = typename T::key_type;
    using V = typename T::mapped_type;
    return "map[" + Arg(K{}).TypeName() + "]" + Arg(V{}).TypeName();
  } else {
    return "?";
  }
}

// Formats with Go's rules; a verb that does not fit its argument prints as
// Go does ("%!d(string=x)"), a missing argument as "%!s(MISSING)".
std::string Format(std::string_view format, std::span<const Arg> args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return Format(format, {});
  } else {
    const Arg list[] = {Arg(args)...};
    return Format(format, list);
  }
}

// Go's fmt.Errorf: the text of Sprintf, and the error given to the first %w
// kept as the cause, so Is() reaches it.
errors::Error ErrorfArgs(std::string_view format, std::span<const Arg> args);

template <class... A>
errors::Error Errorf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return ErrorfArgs(format, {});
  } else {
    const Arg list[] = {Arg(args)...};
    return ErrorfArgs(format, list);
  }
}

}  // namespace vorl::platform::fmt
