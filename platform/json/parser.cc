// The reader: one pass over the text, no recursion (the depth bound comes
// from the text, not from the stack), every value appended to the
// document's flat array. Strings without escapes or bad bytes are left in
// place; the others are decoded into the document's own buffer.
#include <bit>
#include <cstring>
#include <limits>

#include "platform/fmt/fmt.h"
#include "platform/json/internal.h"
#include "platform/json/value.h"

namespace vorl::platform::json {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Marks, in the high bit of each byte, the bytes of x that end a plain run
// inside a string: '"', '\\', a control byte or a non-ASCII byte. Only the
// lowest mark is exact, which is all the scan needs.
inline uint64_t stringStops(uint64_t x) {
  auto zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  uint64_t controls = (x - kOnes * 0x20) & ~x & kHighs;
  return zero(x ^ (kOnes * '"')) | zero(x ^ (kOnes * '\\')) | controls | (x & kHighs);
}

struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    for (int c = 0; c < 256; ++c) stop[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  }
};
constexpr StopTable kStops;

// The first byte at or after q that ends a plain run, or e.
inline const char* scanPlain(const char* q, const char* e) {
  if constexpr (std::endian::native == std::endian::little) {
    while (e - q >= 8) {
      uint64_t x;
      std::memcpy(&x, q, 8);
      if (uint64_t m = stringStops(x)) return q + (std::countr_zero(m) >> 3);
      q += 8;
    }
  }
  while (q < e && !kStops.stop[static_cast<unsigned char>(*q)]) ++q;
  return q;
}

inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at q (q + 4 <= e), or -1 with bad pointing at the
// first digit that is none.
inline int hex4(const char* q, const char* e, const char** bad) {
  int r = 0;
  for (int i = 0; i < 4; ++i) {
    if (q + i == e) {
      *bad = e;
      return -1;
    }
    int h = hexValue(q[i]);
    if (h < 0) {
      *bad = q + i;
      return -1;
    }
    r = (r << 4) | h;
  }
  return r;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

class Parser {
 public:
  Parser(std::string_view text, Document::Store& store, bool first)
      : begin_(text.data()), end_(text.data() + text.size()), store_(store), first_(first) {}

  Status Run();
  static Result<Document> Parse(std::string* owned, std::string_view text, bool first);

 private:
  Value& push(Kind k, const char* raw) {
    Value& v = store_.nodes.emplace_back();
    v.kind_ = k;
    v.raw_ = raw;
    return v;
  }
  std::unexpected<Error> invalid(char c, const char* at, std::string_view context) const {
    std::string text = "invalid character ";
    text += fmt::QuoteRune(static_cast<unsigned char>(c));
    text += ' ';
    text += context;
    return Fail(Error(std::move(text)).WithPayload(std::make_shared<SyntaxError>(at - begin_)));
  }
  std::unexpected<Error> syntax(const char* at, std::string_view context) const { return invalid(*at, at, context); }
  // The text ends inside a literal, a number or an escape. The whole-text
  // reader ends its scan with a blank, which the cut token then refuses in
  // its own words; the first-value reader only sees a value cut short.
  std::unexpected<Error> cut(std::string_view context) const {
    return first_ ? eof(false) : invalid(' ', end_, context);
  }
  std::unexpected<Error> eof(bool blank) const {
    const char* text = !first_ ? "unexpected end of JSON input" : blank ? "EOF" : "unexpected EOF";
    return Fail(Error(text).WithPayload(std::make_shared<SyntaxError>(end_ - begin_)));
  }
  const char* ws(const char* p) const {
    while (p < end_ && isSpace(*p)) ++p;
    return p;
  }

  // Each reads one token starting at p and returns just past it, or null
  // with err_ set.
  const char* string(const char* p);
  const char* decodeString(const char* s, const char* q, Value& v);
  const char* number(const char* p);
  const char* literal(const char* p, std::string_view word, Kind k, bool b);

  const char* begin_;
  const char* end_;
  Document::Store& store_;
  bool first_;
  bool anyDecoded_ = false;
  std::optional<Error> err_;
};

const char* Parser::literal(const char* p, std::string_view word, Kind k, bool b) {
  if (end_ - p >= static_cast<std::ptrdiff_t>(word.size()) && std::memcmp(p, word.data(), word.size()) == 0) {
    Value& v = push(k, p);
    v.rawLen_ = static_cast<uint32_t>(word.size());
    v.flag_ = b ? 1 : 0;
    return p + word.size();
  }
  for (size_t i = 1; i < word.size(); ++i) {
    if (p + i < end_ && p[i] == word[i]) continue;
    std::string context = "in literal ";
    context += word;
    context += " (expecting ";
    context += fmt::QuoteRune(static_cast<unsigned char>(word[i]));
    context += ')';
    err_ = (p + i == end_ ? cut(context) : syntax(p + i, context)).error();
    return nullptr;
  }
  return nullptr;  // not reached: the first byte was checked by the caller
}

const char* Parser::number(const char* p) {
  const char* s = p;
  const char* e = end_;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (*p == '-') {
    ++p;
    if (p == e) return err_ = cut("in numeric literal").error(), nullptr;
    if (!digit(*p)) return err_ = syntax(p, "in numeric literal").error(), nullptr;
  }
  if (*p == '0') {
    ++p;
  } else {
    while (p < e && digit(*p)) ++p;
  }
  if (p < e && *p == '.') {
    ++p;
    if (p == e) return err_ = cut("after decimal point in numeric literal").error(), nullptr;
    if (!digit(*p)) return err_ = syntax(p, "after decimal point in numeric literal").error(), nullptr;
    while (p < e && digit(*p)) ++p;
  }
  if (p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    if (p == e) return err_ = cut("in exponent of numeric literal").error(), nullptr;
    if (!digit(*p)) return err_ = syntax(p, "in exponent of numeric literal").error(), nullptr;
    while (p < e && digit(*p)) ++p;
  }
  Value& v = push(Kind::Number, s);
  v.rawLen_ = static_cast<uint32_t>(p - s);
  return p;
}

const char* Parser::string(const char* p) {
  const char* s = p + 1;
  const char* q = s;
  const char* e = end_;
  for (;;) {
    q = scanPlain(q, e);
    if (q == e) return err_ = eof(false).error(), nullptr;
    unsigned char c = static_cast<unsigned char>(*q);
    if (c == '"') {
      Value& v = push(Kind::String, p);
      v.rawLen_ = static_cast<uint32_t>(q + 1 - p);
      v.u_.str.data = s;
      v.u_.str.len = static_cast<size_t>(q - s);
      return q + 1;
    }
    if (c >= 0x80) {
      if (size_t w = Utf8Width(q, e)) {
        q += w;
        continue;
      }
    } else if (c < 0x20) {
      return err_ = syntax(q, "in string literal").error(), nullptr;
    }
    // An escape or a bad byte: the text must be decoded.
    Value& v = push(Kind::String, p);
    return decodeString(s, q, v);
  }
}

const char* Parser::decodeString(const char* s, const char* q, Value& v) {
  // v stays valid: nothing is pushed while the string is decoded.
  std::string& out = store_.decoded;
  const char* e = end_;
  size_t start = out.size();
  out.append(s, q);
  for (;;) {
    if (q == e) return err_ = eof(false).error(), nullptr;
    unsigned char c = static_cast<unsigned char>(*q);
    if (c == '"') break;
    if (c == '\\') {
      if (q + 1 == e) return err_ = cut("in string escape code").error(), nullptr;
      switch (q[1]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          const char* bad = nullptr;
          int r = hex4(q + 2, e, &bad);
          if (r < 0) {
            constexpr std::string_view kContext = "in \\u hexadecimal character escape";
            return err_ = (bad == e ? cut(kContext) : syntax(bad, kContext)).error(), nullptr;
          }
          q += 6;
          char32_t rune = static_cast<char32_t>(r);
          if (rune >= 0xD800 && rune <= 0xDFFF) {
            // A high surrogate followed by an escaped low one is one code
            // point; anything else is a lone surrogate and reads as U+FFFD
            // (a following escape is then read on its own).
            int low = -1;
            if (rune <= 0xDBFF && e - q >= 6 && q[0] == '\\' && q[1] == 'u') low = hex4(q + 2, e, &bad);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              rune = 0x10000 + ((rune - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
              q += 6;
            } else {
              rune = 0xFFFD;
            }
          }
          fmt::AppendUtf8(out, rune);
          continue;
        }
        default: return err_ = syntax(q + 1, "in string escape code").error(), nullptr;
      }
      q += 2;
    } else if (c < 0x20) {
      return err_ = syntax(q, "in string literal").error(), nullptr;
    } else if (c < 0x80) {
      const char* run = scanPlain(q + 1, e);
      out.append(q, run);
      q = run;
    } else if (size_t w = Utf8Width(q, e)) {
      out.append(q, q + w);
      q += w;
    } else {
      out += kReplacement;
      ++q;
    }
  }
  v.rawLen_ = static_cast<uint32_t>(q + 1 - v.raw_);
  // The buffer may still move while parsing goes on: keep the offset and
  // point at the text once parsing is done.
  v.u_.str.data = reinterpret_cast<const char*>(start);
  v.u_.str.len = out.size() - start;
  v.flag_ = 1;
  anyDecoded_ = true;
  return q + 1;
}

Status Parser::Run() {
  if (end_ - begin_ > static_cast<std::ptrdiff_t>(std::numeric_limits<uint32_t>::max())) {
    return Fail("json: the text is too large to read (4 GiB or more)");
  }
  auto& nodes = store_.nodes;
  nodes.reserve(static_cast<size_t>(end_ - begin_) / 8 + 4);
  struct Frame {
    uint32_t node;
    uint32_t count;
    bool object;
  };
  std::vector<Frame> stack;

  const char* e = end_;
  const char* p = ws(begin_);
  if (p == e) return eof(true);

  auto open = [&](Kind k, const char* at) {
    stack.push_back(Frame{static_cast<uint32_t>(nodes.size()), 0, k == Kind::Object});
    push(k, at);
  };
  auto close = [&](const char* at) {
    Frame f = stack.back();
    stack.pop_back();
    Value& v = nodes[f.node];
    v.rawLen_ = static_cast<uint32_t>(at + 1 - v.raw_);
    v.u_.box.count = f.count;
    v.u_.box.skip = static_cast<uint32_t>(nodes.size() - f.node);
  };

value:
  if (p == e) return eof(false);
  switch (*p) {
    case '{':
      if (stack.size() >= kMaxDepth) return syntax(p, "exceeded max depth");
      open(Kind::Object, p);
      p = ws(p + 1);
      if (p == e) return eof(false);
      if (*p == '}') {
        close(p++);
        goto after;
      }
      if (*p != '"') return syntax(p, "looking for beginning of object key string");
      goto key;
    case '[':
      if (stack.size() >= kMaxDepth) return syntax(p, "exceeded max depth");
      open(Kind::Array, p);
      p = ws(p + 1);
      if (p == e) return eof(false);
      if (*p == ']') {
        close(p++);
        goto after;
      }
      goto value;
    case '"': p = string(p); break;
    case 't': p = literal(p, "true", Kind::Bool, true); break;
    case 'f': p = literal(p, "false", Kind::Bool, false); break;
    case 'n': p = literal(p, "null", Kind::Null, false); break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': p = number(p); break;
    default: return syntax(p, "looking for beginning of value");
  }
  if (p == nullptr) return Fail(*err_);
  goto after;

key:
  p = string(p);
  if (p == nullptr) return Fail(*err_);
  p = ws(p);
  if (p == e) return eof(false);
  if (*p != ':') return syntax(p, "after object key");
  p = ws(p + 1);
  goto value;

after:
  if (stack.empty()) goto done;
  ++stack.back().count;
  p = ws(p);
  if (p == e) return eof(false);
  if (stack.back().object) {
    if (*p == ',') {
      p = ws(p + 1);
      if (p == e) return eof(false);
      if (*p != '"') return syntax(p, "looking for beginning of object key string");
      goto key;
    }
    if (*p == '}') {
      close(p++);
      goto after;
    }
    return syntax(p, "after object key:value pair");
  }
  if (*p == ',') {
    p = ws(p + 1);
    goto value;
  }
  if (*p == ']') {
    close(p++);
    goto after;
  }
  return syntax(p, "after array element");

done:
  store_.end = static_cast<size_t>(p - begin_);
  if (!first_) {
    p = ws(p);
    if (p != e) return syntax(p, "after top-level value");
  }
  if (anyDecoded_) {
    const char* base = store_.decoded.data();
    for (Value& v : nodes) {
      if (v.kind_ == Kind::String && v.flag_ != 0) {
        v.u_.str.data = base + reinterpret_cast<uintptr_t>(v.u_.str.data);
      }
    }
  }
  return Ok();
}

Result<Document> Parser::Parse(std::string* owned, std::string_view text, bool first) {
  Document doc;
  if (owned != nullptr) {
    doc.store_->text = std::move(*owned);
    text = doc.store_->text;
  }
  doc.text_ = text;
  Parser parser(text, *doc.store_, first);
  if (Status st = parser.Run(); !st) return std::unexpected(st.error());
  return doc;
}

Result<Document> ParseWhole(std::string text) { return Parser::Parse(&text, {}, false); }
Result<Document> ParseFirst(std::string text) { return Parser::Parse(&text, {}, true); }
Result<Document> ParseWholeView(std::string_view text) { return Parser::Parse(nullptr, text, false); }
Result<Document> ParseFirstView(std::string_view text) { return Parser::Parse(nullptr, text, true); }

}  // namespace vorl::platform::json
