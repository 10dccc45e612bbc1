/*
 * Implements the functions a template can call by name. FindBuiltin and InfoOf look up a row of
 * one constant table, and CallBuiltin takes the id with evaluated operands and passes them to a
 * helper for comparing, indexing, slicing, printing or escaping. Failures come back as error
 * results whose texts are part of the behaviour. Operand counts are mostly not checked here, so a
 * caller has to settle them before CallBuiltin. Apart from the table and two shared error values
 * there is no state, and results depend on the operands alone.
 */
#include "platform/template/builtins.h"

#include <cstdio>
#include <vector>

#include "platform/fmt/fmt.h"

namespace vorl::platform::tmpl::internal {

namespace {

// For the functions run by CallBuiltin, the number in each row covers the operands read without a
// check: printf reads args[0], lt reads args[0] and args[1]. Keep the two in step when adding a
// row. The first row is also what InfoOf falls back to.
constexpr BuiltinInfo kBuiltins[] = {
    {"and", Builtin::And, 1, true},
    {"call", Builtin::Call, 1, true},
    {"html", Builtin::Html, 0, true},
    {"index", Builtin::Index, 1, true},
    {"slice", Builtin::Slice, 1, true},
    {"js", Builtin::Js, 0, true},
    {"len", Builtin::Len, 1, false},
    {"not", Builtin::Not, 1, false},
    {"or", Builtin::Or, 1, true},
    {"print", Builtin::Print, 0, true},
    {"printf", Builtin::Printf, 1, true},
    {"println", Builtin::Println, 0, true},
    {"urlquery", Builtin::Urlquery, 0, true},
    {"eq", Builtin::Eq, 1, true},
    {"ge", Builtin::Ge, 2, false},
    {"gt", Builtin::Gt, 2, false},
    {"le", Builtin::Le, 2, false},
    {"lt", Builtin::Lt, 2, false},
    {"ne", Builtin::Ne, 2, false},
};

// ---- comparison ---------------------------------------------------------

const Error& badComparisonType() {
  // A function-local static is built on first use, so it does not depend on the order in which
  // globals are initialised.
  static const Error e("invalid type for comparison");
  return e;
}
const Error& badComparison() {
  static const Error e("incompatible types for comparison");
  return e;
}

// The kinds that compare by value; nil and containers have none.
enum class Basic { Invalid, Bool, Int, Float, String };

Basic basicKind(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool: return Basic::Bool;
    case Value::Kind::Int: return Basic::Int;
    case Value::Kind::Float: return Basic::Float;
    case Value::Kind::String: return Basic::String;
    default: return Basic::Invalid;
  }
}

// Compares the first operand with each of the others and is true at the first that equals it.
// Later operands are then not looked at: eq 1 1 "a" is true, while eq 1 "a" is an error.
Result<bool> eq(std::span<const Value> args) {
  if (args.size() < 2) return Fail("missing argument for comparison");
  const Value& a = args[0];
  Basic k1 = basicKind(a);
  for (const Value& b : args.subspan(1)) {
    Basic k2 = basicKind(b);
    bool truth = false;
    if (k1 != k2) {
      // Differing kinds are an error, Int against Float included, unless one side is nil. Nil
      // merely fails to match and the loop goes on, so eq 1 nil 1 is true.
      if (!a.IsNil() && !b.IsNil()) return Fail(badComparison());
    } else {
      switch (k1) {
        case Basic::Bool: truth = a.AsBool() == b.AsBool(); break;
        case Basic::Int: truth = a.AsInt() == b.AsInt(); break;
        case Basic::Float: truth = a.AsFloat() == b.AsFloat(); break;
        case Basic::String: truth = a.AsString() == b.AsString(); break;
        case Basic::Invalid:
          // Both sides are nil or containers here. Two nils are equal, and nil against a list is
          // false, not an error.
          if (a.IsNil() || b.IsNil()) {
            truth = a.IsNil() == b.IsNil();
          } else if (a.kind() != b.kind()) {
            return Fail(fmt::Sprintf("non-comparable types %s: %s, %s: %s", a, GoType(a), GoType(b), b));
          } else {
            // Lists and maps have no equality.
            return Fail(fmt::Sprintf("non-comparable type %s: %s", b, GoType(b)));
          }
          break;
      }
    }
    if (truth) return true;
  }
  return false;
}

// Both kinds are checked for being comparable before they are checked against each other, so a
// list against a number reports an invalid type, not incompatible ones.
Result<bool> lt(const Value& a, const Value& b) {
  Basic k1 = basicKind(a);
  if (k1 == Basic::Invalid) return Fail(badComparisonType());
  Basic k2 = basicKind(b);
  if (k2 == Basic::Invalid) return Fail(badComparisonType());
  if (k1 != k2) return Fail(badComparison());
  switch (k1) {
    case Basic::Int: return a.AsInt() < b.AsInt();
    case Basic::Float: return a.AsFloat() < b.AsFloat();
    case Basic::String: return a.AsString() < b.AsString();
    // Reached by Bool, which has equality but no order.
    default: return Fail(badComparisonType());
  }
}

// Less or equal is lt, then eq. The kinds eq would accept but lt refuses, such as two nils, have
// already failed in lt.
Result<bool> le(const Value& a, const Value& b) {
  VORL_ASSIGN_OR_RETURN(bool less, lt(a, b));
  if (less) return true;
  const Value pair[] = {a, b};
  return eq(pair);
}

// ---- index and slice ----------------------------------------------------

Result<size_t> indexArg(const Value& index, size_t cap) {
  if (index.IsNil()) return Fail("cannot index slice/array with nil");
  if (index.kind() != Value::Kind::Int) {
    return Fail(fmt::Sprintf("cannot index slice/array with type %s", GoType(index)));
  }
  int64_t x = index.AsInt();
  // x equal to cap passes, because a slice may end at the length; index() turns that value away
  // itself. The sign is tested first, since a negative x would become a huge number in the cast.
  if (x < 0 || static_cast<uint64_t>(x) > cap) return Fail(fmt::Sprintf("index out of range: %d", x));
  return static_cast<size_t>(x);
}

// Walks inwards, one operand per level: each result becomes the item that the next operand
// indexes. With no index operands the item comes back as it is.
Result<Value> index(std::span<const Value> args) {
  Value item = args[0];
  if (item.IsNil()) return Fail("index of untyped nil");
  for (const Value& ix : args.subspan(1)) {
    if (item.IsNil()) return Fail("index of nil pointer");
    switch (item.kind()) {
      case Value::Kind::Array:
      case Value::Kind::String: {
        VORL_ASSIGN_OR_RETURN(size_t x, indexArg(ix, item.Size()));
        if (x == item.Size()) {
          return Fail(item.kind() == Value::Kind::String ? "reflect: string index out of range"
                                                         : "reflect: slice index out of range");
        }
        if (item.kind() == Value::Kind::String) {
          // Indexing a string gives the byte as a number: index "abc" 1 is 98. The unsigned cast
          // keeps bytes from 0x80 up from turning negative.
          item = Value::Int(static_cast<unsigned char>(item.AsString()[x]));
        } else {
          item = item.Items()[x];
        }
        break;
      }
      case Value::Kind::Object: {
        if (ix.IsNil()) return Fail("value is nil; should be of type string");
        if (ix.kind() != Value::Kind::String) {
          return Fail(fmt::Sprintf("value has type %s; should be string", GoType(ix)));
        }
        const Value* found = item.Find(ix.AsString());
        // An absent key gives null, not an error. Only a further index into that null fails, at
        // the check on top of the loop.
        item = found != nullptr ? *found : Value::Null();
        break;
      }
      default: return Fail(fmt::Sprintf("can't index item of type %s", GoType(item)));
    }
  }
  return item;
}

Result<Value> slice(std::span<const Value> args) {
  const Value& item = args[0];
  std::span<const Value> indexes = args.subspan(1);
  if (item.IsNil()) return Fail("slice of untyped nil");
  if (indexes.size() > 3) return Fail(fmt::Sprintf("too many slice indexes: %d", indexes.size()));
  if (item.kind() == Value::Kind::String) {
    if (indexes.size() == 3) return Fail("cannot 3-index slice a string");
  } else if (item.kind() != Value::Kind::Array) {
    return Fail(fmt::Sprintf("can't slice item of type %s", GoType(item)));
  }
  size_t cap = item.Size();
  // The defaults stand for the whole item, so a missing start is 0 and a missing end is the
  // length. For "hello", the indexes 1 and 3 leave {1, 3} and give "el".
  size_t idx[3] = {0, item.Size(), 0};
  for (size_t i = 0; i < indexes.size(); ++i) {
    VORL_ASSIGN_OR_RETURN(idx[i], indexArg(indexes[i], cap));
  }
  if (idx[0] > idx[1]) return Fail(fmt::Sprintf("invalid slice index: %d > %d", idx[0], idx[1]));
  // The third index is only checked for range and order. The result is a new value holding the
  // items from idx[0] up to idx[1], so a capacity has no effect on it.
  if (indexes.size() == 3 && idx[1] > idx[2]) {
    return Fail(fmt::Sprintf("invalid slice index: %d > %d", idx[1], idx[2]));
  }
  if (item.kind() == Value::Kind::String)
    return Value::String(std::string(item.AsString().substr(idx[0], idx[1] - idx[0])));
  std::span<const Value> items = item.Items();
  return Value::Array(std::vector<Value>(items.begin() + static_cast<std::ptrdiff_t>(idx[0]),
                                         items.begin() + static_cast<std::ptrdiff_t>(idx[1])));
}

// ---- printing -----------------------------------------------------------

// fmt.Sprint: a blank between two operands when neither is a string.
std::string sprint(std::span<const Value> args) {
  // For the operands 1, 2, "a", 3 the text is "1 2a3": the blank appears only between the two
  // numbers, as "a" suppresses it on both sides.
  std::string out;
  bool prevString = false;
  for (size_t i = 0; i < args.size(); ++i) {
    bool isString = args[i].kind() == Value::Kind::String;
    if (i > 0 && !isString && !prevString) out += ' ';
    AppendText(out, args[i]);
    prevString = isString;
  }
  return out;
}

// fmt.Sprintln: blanks between all operands and a newline at the end.
std::string sprintln(std::span<const Value> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    AppendText(out, args[i]);
  }
  out += '\n';
  return out;
}

// A printf format as the peers' formatter reads it: a width or precision
// that grows past a million ends the format there ("%!(NOVERB)"), so no
// directive asks for more than about ten million characters.
struct FormatScan {
  std::string_view usable;  // the format up to such a number
  size_t size = 0;          // the format's length and every width and precision in it
};

// Walks the format one directive at a time: flags, width, an optional point with a precision, then
// the verb. For "%10.3f" size becomes 6 + 10 + 3 = 19, and usable stays the whole format.
FormatScan scanFormat(std::string_view f) {
  FormatScan scan{f, f.size()};
  // One run of digits; false when it grows too large.
  auto number = [&](size_t& i, size_t& value) {
    constexpr size_t kTooLarge = 1'000'000;
    value = 0;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
      // Tested before the next digit is added, so 1000001 passes as a complete number but one more
      // digit after it is refused. The value therefore stays below 10000010 and cannot overflow.
      if (value > kTooLarge) return false;
      value = value * 10 + static_cast<size_t>(f[i] - '0');
    }
    return true;
  };
  for (size_t i = 0; i < f.size();) {
    if (f[i] != '%') {
      ++i;
      continue;
    }
    ++i;
    while (i < f.size() && std::string_view("-+#0 ").find(f[i]) != std::string_view::npos) ++i;
    size_t at = i, width = 0, precision = 0;
    if (!number(i, width)) {
      scan.usable = f.substr(0, at);
      return scan;
    }
    if (i < f.size() && f[i] == '.') {
      at = ++i;
      if (!number(i, precision)) {
        // Cuts just before the digits of the oversized number: "%5.99999999d" keeps "%5.", a
        // directive without a verb.
        scan.usable = f.substr(0, at);
        return scan;
      }
    }
    scan.size += width + precision;
    // Stepping over the verb also takes the second sign of "%%", which would otherwise start a
    // directive of its own.
    if (i < f.size()) ++i;  // the verb
  }
  return scan;
}

std::string sprintf(std::span<const Value> args) {
  std::vector<fmt::Arg> list;
  // args[0] is the format and must be present: on an empty span the subtraction would wrap round
  // to a huge size.
  list.reserve(args.size() - 1);
  for (const Value& v : args.subspan(1)) list.push_back(ToArg(v));
  return fmt::Format(scanFormat(args[0].AsString()).usable, list);
}

// The text the escapers work on: a lone string as it is, otherwise the
// operands printed as print does, a missing one as "<no value>".
std::string escaperText(std::span<const Value> args) {
  if (args.size() == 1 && args[0].kind() == Value::Kind::String) return std::string(args[0].AsString());
  std::vector<Value> shown(args.begin(), args.end());
  for (Value& v : shown) {
    if (v.IsNil()) v = Value::String("<no value>");
  }
  return sprint(shown);
}

// Works byte by byte, which leaves UTF-8 intact because the bytes of a multi-byte character are
// all 0x80 or above and match no case. A NUL byte becomes the replacement character.
std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\0': out += "\uFFFD"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string jsEscape(std::string_view s) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        case '<': out += "\\u003C"; break;
        case '>': out += "\\u003E"; break;
        case '&': out += "\\u0026"; break;
        case '=': out += "\\u003D"; break;
        default:
          if (c < ' ') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
          break;
      }
      ++i;
      continue;
    }
    // The loop advances by r.width, so it relies on the decoder giving a width of at least one for
    // the byte at i.
    fmt::Rune r = fmt::DecodeRune(s, i);
    if (fmt::IsPrint(r.value)) {
      out.append(s.substr(i, r.width));
    } else {
      // Room for the two-character prefix, at most eight hex digits of a 32-bit value, and the
      // closing NUL.
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(r.value));
      out += buf;
    }
    i += r.width;
  }
  return out;
}

std::string queryEscape(std::string_view s) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Without the unsigned cast a byte from 0x80 up could be negative, and c >> 4 would index
    // outside kHex.
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

size_t PrintfSize(std::string_view format) { return scanFormat(format).size; }

const BuiltinInfo* FindBuiltin(std::string_view name) {
  for (const BuiltinInfo& b : kBuiltins) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

const BuiltinInfo& InfoOf(Builtin id) {
  for (const BuiltinInfo& b : kBuiltins) {
    if (b.id == id) return b;
  }
  // The return type is a reference, so an id without a row, such as Builtin::User, still needs an
  // entry to point to.
  return kBuiltins[0];
}

// Zero, null, a missing value and empty strings, lists and maps are false. There is no default
// case, so a compiler can warn when a new kind is not handled.
bool Truth(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Missing:
    case Value::Kind::Null: return false;
    case Value::Kind::Bool: return v.AsBool();
    case Value::Kind::Int: return v.AsInt() != 0;
    case Value::Kind::Float: return v.AsFloat() != 0;
    case Value::Kind::String:
    case Value::Kind::Array:
    case Value::Kind::Object: return v.Size() > 0;
  }
  return false;
}

// Runs one function on operands that are already evaluated, with at least as many of them as the
// function reads.
Result<Value> CallBuiltin(Builtin id, std::span<const Value> args) {
  switch (id) {
    case Builtin::Not: return Value::Bool(!Truth(args[0]));
    case Builtin::Len:
      switch (args[0].kind()) {
        case Value::Kind::Missing: return Fail("reflect: call of reflect.Value.Type on zero Value");
        case Value::Kind::Null: return Fail("len of nil pointer");
        case Value::Kind::String:
        case Value::Kind::Array:
        case Value::Kind::Object: return Value::Int(static_cast<int64_t>(args[0].Size()));
        default: return Fail(fmt::Sprintf("len of type %s", GoType(args[0])));
      }
    case Builtin::Index: return index(args);
    case Builtin::Slice: return slice(args);
    case Builtin::Eq: {
      VORL_ASSIGN_OR_RETURN(bool t, eq(args));
      return Value::Bool(t);
    }
    case Builtin::Ne: {
      VORL_ASSIGN_OR_RETURN(bool t, eq(args));
      return Value::Bool(!t);
    }
    case Builtin::Lt: {
      VORL_ASSIGN_OR_RETURN(bool t, lt(args[0], args[1]));
      return Value::Bool(t);
    }
    case Builtin::Le: {
      VORL_ASSIGN_OR_RETURN(bool t, le(args[0], args[1]));
      return Value::Bool(t);
    }
    // gt is the negation of le, and ge that of lt, so all four share the same type checks. For 3
    // and 2, le is false and gt is true.
    case Builtin::Gt: {
      VORL_ASSIGN_OR_RETURN(bool t, le(args[0], args[1]));
      return Value::Bool(!t);
    }
    case Builtin::Ge: {
      VORL_ASSIGN_OR_RETURN(bool t, lt(args[0], args[1]));
      return Value::Bool(!t);
    }
    case Builtin::Print: return Value::String(sprint(args));
    case Builtin::Println: return Value::String(sprintln(args));
    case Builtin::Printf: return Value::String(sprintf(args));
    case Builtin::Html: return Value::String(htmlEscape(escaperText(args)));
    case Builtin::Js: return Value::String(jsEscape(escaperText(args)));
    case Builtin::Urlquery: return Value::String(queryEscape(escaperText(args)));
    // These ids have no function here and end in the error below. Listing them by name lets the
    // compiler point out an id added later.
    case Builtin::User:
    case Builtin::And:
    case Builtin::Or:
    case Builtin::Call: break;
  }
  return Fail("internal error: no such built-in");
}

}  // namespace vorl::platform::tmpl::internal
