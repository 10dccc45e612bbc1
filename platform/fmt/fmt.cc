/*
 * Formats text from a percent-style format string and a span of typed arguments. formatAll parses
 * each directive and hands it to Arg::Format, which picks a formatter by the argument's kind;
 * padding is applied last, through Pad. Mistakes such as a wrong verb or a missing argument do not
 * fail the call but show up as "%!" notes in the output. ErrorfArgs runs the same path and also
 * keeps the error given to %w as the cause.
 */
#include "platform/fmt/fmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vorl::platform::fmt {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

void appendEscapedRune(std::string& out, char32_t r, char quote) {
  // The quote and the backslash are tested first because they are printable and would otherwise go
  // out bare. Only the quote in use is escaped, so a single quote stays as it is inside double
  // quotes.
  if (r == static_cast<char32_t>(quote) || r == U'\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrint(r)) {
    AppendUtf8(out, r);
    return;
  }
  switch (r) {
    case U'\a': out += "\\a"; return;
    case U'\b': out += "\\b"; return;
    case U'\f': out += "\\f"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    case U'\v': out += "\\v"; return;
    default: break;
  }
  if (r < U' ' || r == 0x7F) {
    out += "\\x";
    out += kLowerHex[(r >> 4) & 0xF];
    out += kLowerHex[r & 0xF];
    return;
  }
  // Surrogates and values past the Unicode range have no valid encoding, so they are written as
  // the replacement character.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x10000) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kLowerHex[(r >> shift) & 0xF];
  } else {
    out += "\\U";
    for (int shift = 28; shift >= 0; shift -= 4) out += kLowerHex[(r >> shift) & 0xF];
  }
}

// Shortest round-trip digits of |v| and its decimal exponent (d.ddd × 10^exp);
// a 32-bit float gets the digits that read back as that float.
void shortestDigits(double v, bool f32, std::string& digits, int& exp) {
  char buf[64];
  // Scientific form puts the digits and the exponent in fixed places: 1234.5 is written as
  // 1.2345e+03, which yields the digits "12345" and the exponent 3.
  auto res = f32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(std::fabs(v)), std::chars_format::scientific)
                 : std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, res.ptr - buf);
  size_t e = s.find('e');
  digits.clear();
  for (char c : s.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // from_chars accepts a minus sign but not a plus, so a plus has to be stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
}

void appendExp(std::string& out, int exp, char e) {
  out += e;
  out += exp < 0 ? '-' : '+';
  int a = exp < 0 ? -exp : exp;
  // The exponent has at least two digits: 5 gives e+05 and -100 gives e-100.
  if (a < 10) out += '0';
  out += std::to_string(a);
}

void formE(std::string& out, const std::string& d, int exp, char e) {
  out += d[0];
  if (d.size() > 1) {
    out += '.';
    out.append(d, 1);
  }
  appendExp(out, exp, e);
}

void formF(std::string& out, const std::string& d, int exp) {
  int nd = static_cast<int>(d.size());
  // The decimal point falls before, after or inside the digits. "15" with exponent -3 gives
  // 0.0015, "15" with 3 gives 1500, and "12345" with 2 gives 123.45.
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += d;
  } else if (exp >= nd - 1) {
    out += d;
    out.append(static_cast<size_t>(exp - (nd - 1)), '0');
  } else {
    out.append(d, 0, static_cast<size_t>(exp + 1));
    out += '.';
    out.append(d, static_cast<size_t>(exp + 1));
  }
}

std::string typeNameOf(const Arg& a) { return a.TypeName(); }

void badVerb(std::string& out, const Arg& a, char verb) {
  out += "%!";
  out += verb;
  out += '(';
  if (a.kind() == Arg::Kind::Nil) {
    out += "<nil>";
  } else {
    out += typeNameOf(a);
    out += '=';
    // A fresh Directive prints the value, so the width, flags and rejected verb of the caller do
    // not reach it.
    Directive v;
    a.Format(out, v);
  }
  out += ')';
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s, i);
    // A width of one together with U+FFFD marks a byte that did not decode. A real U+FFFD in the
    // text takes three bytes and goes through the branch below. The raw byte is shown instead, so
    // 0xff becomes \xff.
    if (r.width == 1 && r.value == 0xFFFD) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kLowerHex[b >> 4];
      out += kLowerHex[b & 0xF];
    } else {
      appendEscapedRune(out, r.value, '"');
    }
    i += r.width;
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t r) {
  // The value is replaced before the call because appendEscapedRune tests for printable runes
  // ahead of its own range check.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  std::string out = "'";
  appendEscapedRune(out, r, '\'');
  out += '\'';
  return out;
}

namespace {

std::string formatFloat(double v, char format, int precision, bool f32) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  std::string out;
  // signbit also catches negative zero, which a comparison with zero would miss. The digits below
  // are made from the absolute value, so the sign is written just once.
  if (std::signbit(v)) out += '-';
  if (precision >= 0) {
    char buf[512];
    char f = format == 'e' ? 'e' : format == 'g' ? 'g' : 'f';
    // The star takes the precision from the argument list, so the layout reads "%.*f" or its e or
    // g form. Format letters other than e and g fall back to f.
    char layout[8] = {'%', '.', '*', f, 0};
    std::snprintf(buf, sizeof buf, layout, precision, std::fabs(v));
    out += buf;
    return out;
  }
  std::string d;
  int exp = 0;
  shortestDigits(v, f32, d, exp);
  // 1234567 has the exponent 6, so it prints as 1234567 under f but as 1.234567e+06 under g.
  switch (format) {
    case 'e': formE(out, d, exp, 'e'); break;
    case 'f': formF(out, d, exp); break;
    default:
      // The shortest 'g' form switches to an exponent outside [1e-4, 1e6).
      if (exp < -4 || exp >= 6) {
        formE(out, d, exp, 'e');
      } else {
        formF(out, d, exp);
      }
      break;
  }
  return out;
}

}  // namespace

std::string FormatFloat(double v, char format, int precision) { return formatFloat(v, format, precision, false); }

std::string FormatFloatV(double v) { return FormatFloat(v, 'g', -1); }

namespace detail {
void Pad(std::string& out, std::string_view s, const Directive& dir) {
  // Width counts code points, not bytes, so a two-byte letter in a width of 3 still gets two
  // spaces. The count is skipped when no width is set.
  size_t n = dir.width > 0 ? RuneCount(s) : 0;
  if (dir.width <= 0 || n >= static_cast<size_t>(dir.width)) {
    out += s;
    return;
  }
  size_t fill = static_cast<size_t>(dir.width) - n;
  if (dir.minus) {
    out += s;
    out.append(fill, ' ');
  } else {
    out.append(fill, ' ');
    out += s;
  }
}
}  // namespace detail

namespace {

// Pads a number: zeros go after the sign when the zero flag is set.
void padNumber(std::string& out, std::string s, const Directive& dir) {
  // A sign already in the text is kept, and plus wins when both flags are given.
  if (dir.plus && !s.empty() && s[0] != '-' && s[0] != '+')
    s.insert(s.begin(), '+');
  else if (dir.space && !s.empty() && s[0] != '-' && s[0] != '+')
    s.insert(s.begin(), ' ');
  // Left alignment switches zero filling off. With width 6, -42 has three characters, so three
  // zeros go in after the sign and give -00042; Pad then finds the width already reached.
  if (dir.zero && !dir.minus && dir.width > 0 && s.size() < static_cast<size_t>(dir.width)) {
    size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+' || s[0] == ' ')) ? 1 : 0;
    s.insert(at, static_cast<size_t>(dir.width) - s.size(), '0');
  }
  detail::Pad(out, s, dir);
}

std::string integerText(uint64_t mag, bool neg, char verb) {
  std::string s;
  switch (verb) {
    case 'x':
    case 'X': {
      const char* hex = verb == 'x' ? kLowerHex : kUpperHex;
      // Digits come out lowest first and are each put in front. The loop body runs once before the
      // test, so zero gives "0" and not an empty string.
      do {
        s.insert(s.begin(), hex[mag & 0xF]);
        mag >>= 4;
      } while (mag != 0);
      break;
    }
    case 'o':
      do {
        s.insert(s.begin(), static_cast<char>('0' + (mag & 7)));
        mag >>= 3;
      } while (mag != 0);
      break;
    case 'b':
      do {
        s.insert(s.begin(), static_cast<char>('0' + (mag & 1)));
        mag >>= 1;
      } while (mag != 0);
      break;
    default: s = std::to_string(mag); break;
  }
  // The digits come from the magnitude, so -255 in hexadecimal is -ff and not a two's complement
  // pattern.
  if (neg) s.insert(s.begin(), '-');
  return s;
}

void formatInteger(std::string& out, const Arg& a, uint64_t mag, bool neg, const Directive& dir) {
  switch (dir.verb) {
    case 'v':
    case 'd':
    case 'x':
    case 'X':
    case 'o':
    case 'b': padNumber(out, integerText(mag, neg, dir.verb), dir); return;
    case 'c': {
      std::string s;
      // The range is checked on the 64-bit value, because the cast keeps only the low 32 bits:
      // 0x100000041 would otherwise pass for the letter A.
      AppendUtf8(s, neg || mag > 0x10FFFF ? char32_t{0xFFFD} : static_cast<char32_t>(mag));
      detail::Pad(out, s, dir);
      return;
    }
    case 'q':
      detail::Pad(out, QuoteRune(neg || mag > 0x10FFFF ? char32_t{0xFFFD} : static_cast<char32_t>(mag)), dir);
      return;
    default: badVerb(out, a, dir.verb);
  }
}

void formatString(std::string& out, std::string_view s, const Arg& a, const Directive& dir) {
  if (dir.precision >= 0) {
    // Precision counts code points.
    size_t i = 0;
    // The cut is made before the verb is applied, so %.2q quotes the first two code points and
    // %.2x dumps all of their bytes. The size test stops the loop when the text is shorter than
    // the precision.
    for (int n = 0; n < dir.precision && i < s.size(); ++n) i += DecodeRune(s, i).width;
    s = s.substr(0, i);
  }
  switch (dir.verb) {
    case 'v':
    case 's':
    case 'w': detail::Pad(out, s, dir); return;
    case 'q': detail::Pad(out, Quote(s), dir); return;
    case 'x':
    case 'X': {
      const char* hex = dir.verb == 'x' ? kLowerHex : kUpperHex;
      std::string h;
      for (unsigned char c : s) {
        h += hex[c >> 4];
        h += hex[c & 0xF];
      }
      detail::Pad(out, h, dir);
      return;
    }
    // The note prints the argument itself, not the text cut to the precision above.
    default: badVerb(out, a, dir.verb);
  }
}

struct Formatted {
  std::string text;
  // Borrowed from the argument and not owned, so it must be used while the arguments are still
  // alive.
  const errors::Error* wrapped = nullptr;
};

Formatted formatAll(std::string_view f, std::span<const Arg> args) {
  Formatted res;
  std::string& out = res.text;
  out.reserve(f.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    if (c != '%') {
      size_t j = f.find('%', i);
      if (j == std::string_view::npos) j = f.size();
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    ++i;
    Directive dir;
    // Flags may come in any order and may repeat. A leading zero is taken here as a flag, so %05d
    // means zero filling with width 5, while the zero in %10d belongs to the width.
    for (; i < f.size(); ++i) {
      char fl = f[i];
      if (fl == '-')
        dir.minus = true;
      else if (fl == '+')
        dir.plus = true;
      else if (fl == '#')
        dir.sharp = true;
      else if (fl == '0')
        dir.zero = true;
      else if (fl == ' ')
        dir.space = true;
      else
        break;
    }
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
      // A negative width stands for none given, so the first digit has to start from zero.
      dir.width = (dir.width < 0 ? 0 : dir.width) * 10 + (f[i] - '0');
      ++i;
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      // A point with no digits after it means precision 0, which differs from leaving the
      // precision out.
      dir.precision = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        dir.precision = dir.precision * 10 + (f[i] - '0');
        ++i;
      }
    }
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      // Leaving the loop, not the function, lets the check for unused arguments below still run.
      break;
    }
    dir.verb = f[i++];
    // A doubled percent sign is handled before the argument lookup, so it uses up no argument.
    if (dir.verb == '%') {
      out += '%';
      continue;
    }
    // Formatting goes on after the note: "%s %s" with the single argument "a" gives "a
    // %!s(MISSING)".
    if (next >= args.size()) {
      out += "%!";
      out += dir.verb;
      out += "(MISSING)";
      continue;
    }
    const Arg& a = args[next++];
    if (dir.verb == 'T') {
      detail::Pad(out, a.TypeName(), dir);
      continue;
    }
    // The first %w that meets an error decides the cause; later ones only print their text.
    if (dir.verb == 'w' && res.wrapped == nullptr && a.error() != nullptr) res.wrapped = a.error();
    a.Format(out, dir);
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += args[k].TypeName();
      out += '=';
      Directive v;
      args[k].Format(out, v);
    }
    out += ')';
  }
  return res;
}

}  // namespace

void Arg::Format(std::string& out, const Directive& dir) const {
  switch (kind_) {
    case Kind::Nil:
      if (dir.verb == 'v')
        detail::Pad(out, "<nil>", dir);
      else
        badVerb(out, *this, dir.verb);
      return;
    case Kind::Bool:
      if (dir.verb == 'v' || dir.verb == 't')
        detail::Pad(out, u_.b ? "true" : "false", dir);
      else
        badVerb(out, *this, dir.verb);
      return;
    case Kind::Int: {
      bool neg = u_.i < 0;
      // Adding one before negating keeps the lowest int64 in range: -2^63 becomes 2^63 - 1, and
      // the last one is added back as unsigned.
      uint64_t mag = neg ? static_cast<uint64_t>(-(u_.i + 1)) + 1 : static_cast<uint64_t>(u_.i);
      formatInteger(out, *this, mag, neg, dir);
      return;
    }
    case Kind::Uint:
    case Kind::Byte:
    case Kind::Rune: formatInteger(out, *this, u_.u, false, dir); return;
    case Kind::Float:
      switch (dir.verb) {
        case 'v':
        case 'g':
          // Only a float32 carries its own type name.
          padNumber(out, formatFloat(u_.d, 'g', dir.precision, type_ != nullptr), dir);
          return;
        case 'e':
        // Without a precision these two verbs use six decimals, so 1.5 under f prints as 1.500000,
        // whereas v and g ask for the shortest digits.
        case 'f': padNumber(out, FormatFloat(u_.d, dir.verb, dir.precision >= 0 ? dir.precision : 6), dir); return;
        default: badVerb(out, *this, dir.verb); return;
      }
    case Kind::String: formatString(out, text_, *this, dir); return;
    case Kind::Error: formatString(out, error_->Text(), *this, dir); return;
    // The custom printer receives the directive as it stands and no padding is added here, so
    // width and verb are left to it.
    case Kind::Custom: print_(out, custom_, dir); return;
  }
}

std::string Arg::TypeName() const {
  switch (kind_) {
    case Kind::Nil: return "<nil>";
    case Kind::Bool: return "bool";
    case Kind::Int: return type_ ? type_ : "int";
    case Kind::Uint: return type_ ? type_ : "uint";
    case Kind::Byte: return "uint8";
    case Kind::Rune: return "int32";
    case Kind::Float: return type_ ? type_ : "float64";
    case Kind::String: return "string";
    case Kind::Error: return "*errors.errorString";
    case Kind::Custom: return name_(custom_);
  }
  return "?";
}

std::string Format(std::string_view format, std::span<const Arg> args) { return formatAll(format, args).text; }

errors::Error ErrorfArgs(std::string_view format, std::span<const Arg> args) {
  Formatted f = formatAll(format, args);
  // The error is copied while the arguments still hold it. Without a %w that met an error, the
  // result has no cause, even if another verb printed an error's text.
  if (f.wrapped != nullptr) return errors::Error(std::move(f.text), *f.wrapped);
  return errors::Error(std::move(f.text));
}

}  // namespace vorl::platform::fmt
