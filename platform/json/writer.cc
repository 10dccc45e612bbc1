/*
 * Builds compact JSON text in one string, either call by call through Writer or from a whole text
 * or value. The value calls and openers first let sep() add a comma if comma_ asks for one, then
 * set the flag for whatever follows. Callers must pair Begin and End calls and write one value
 * after each Key, since nothing here checks the order. Compact copies source bytes, while SortKeys
 * and the Write calls rebuild strings from decoded text, so the two ways differ on escapes and
 * invalid UTF-8. The first error is kept in err_ and null stands in for the value, so output can
 * go on.
 */
#include "platform/json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/fmt/fmt.h"
#include "platform/json/any.h"
#include "platform/json/internal.h"

namespace vorl::platform::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Marks the ASCII bytes that a string can hold unescaped. Control bytes keep the default false;
// DEL (0x7f) is inside the loop's range and stays true.
struct SafeTable {
  bool safe[128] = {};
  constexpr SafeTable() {
    for (int c = 0x20; c < 0x80; ++c) safe[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
};
constexpr SafeTable kSafe;

// Whether the three bytes at q are U+2028 or U+2029.
inline bool lineSeparator(const char* q) {
  return static_cast<unsigned char>(q[0]) == 0xE2 && static_cast<unsigned char>(q[1]) == 0x80 &&
         (static_cast<unsigned char>(q[2]) & 0xFE) == 0xA8;
}

void appendU(std::string& out, unsigned r) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
}

}  // namespace

// Copies unescaped stretches in one go: run marks the first byte not yet copied, and each escape
// first flushes run up to p, then restarts it past the escaped bytes. Any new branch that writes
// to out must do both, or text is lost or doubled.
void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  const char* p = s.data();
  const char* e = p + s.size();
  const char* run = p;
  while (p < e) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (kSafe.safe[c]) {
        ++p;
        continue;
      }
      out.append(run, p);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: appendU(out, c); break;
      }
      run = ++p;
      continue;
    }
    size_t w = Utf8Width(p, e);
    if (w == 0) {
      out.append(run, p);
      out += "\\ufffd";
      run = ++p;
      continue;
    }
    if (w == 3 && lineSeparator(p)) {
      out.append(run, p);
      // The low bit of the last byte picks the separator: A8 gives 2028, A9 gives 2029.
      appendU(out, 0x2028 + (static_cast<unsigned char>(p[2]) & 1));
      run = p += 3;
      continue;
    }
    p += w;
  }
  out.append(run, e);
  out += '"';
}

std::string FormatFloat(double v) {
  if (std::isnan(v) || std::isinf(v)) return "null";
  double a = std::fabs(v);
  // Zero is kept out of the exponent form, so 0 and -0 print plainly.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    std::string s = fmt::FormatFloat(v, 'e', -1);
    // The exponent is written without a leading zero: 1e-07 becomes 1e-7.
    size_t n = s.size();
    // In 1e-07 the 'e' is fourth from the end and the zero second from the end, so that zero goes.
    // 1e-10 has no zero there, and in 1e-300 the 'e' sits further left; both stay.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  return fmt::FormatFloat(v, 'f', -1);
}

// Parses only to validate and to find the value's bounds, then copies the source bytes in a single
// scan. The scan relies on that check: it tracks nothing but whether it is inside a string.
Result<std::string> Compact(std::string_view text) {
  Result<Document> doc = ParseWholeView(text);
  if (!doc) return std::unexpected(doc.error());
  std::string_view raw = doc->Root().Raw();
  std::string out;
  out.reserve(raw.size());
  const char* p = raw.data();
  const char* e = p + raw.size();
  bool inString = false;
  while (p < e) {
    char c = *p;
    if (!inString) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++p;
        continue;
      }
      if (c == '"') inString = true;
      out += c;
      ++p;
      continue;
    }
    switch (c) {
      case '\\':
        out += c;
        out += p[1];  // the text is valid: an escape is never the last byte
        p += 2;
        continue;
      case '"': inString = false; break;
      case '<':
      case '>':
      case '&':
        appendU(out, static_cast<unsigned char>(c));
        ++p;
        continue;
      default:
        // The length test comes first because lineSeparator reads three bytes.
        if (e - p >= 3 && lineSeparator(p)) {
          appendU(out, 0x2028 + (static_cast<unsigned char>(p[2]) & 1));
          p += 3;
          continue;
        }
        break;
    }
    out += c;
    ++p;
  }
  return out;
}

Result<std::string> SortKeys(std::string_view text) {
  Result<Document> doc = ParseWholeView(text);
  if (!doc) return std::unexpected(doc.error());
  Writer w;
  w.WriteSorted(doc->Root());
  return w.Take();
}

void Writer::Null() {
  sep();
  out_ += "null";
  comma_ = true;
}

void Writer::Bool(bool b) {
  sep();
  out_ += b ? "true" : "false";
  comma_ = true;
}

template <class N>
static void appendDecimal(std::string& out, N n) {
  // The longest results, such as -9223372036854775808, take 20 characters, so to_chars always has
  // room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void Writer::Int(int64_t i) {
  sep();
  appendDecimal(out_, i);
  comma_ = true;
}

void Writer::Uint(uint64_t u) {
  sep();
  appendDecimal(out_, u);
  comma_ = true;
}

void Writer::Double(double d) {
  // Only the first failure is recorded; FormatFloat still writes null below.
  if ((std::isnan(d) || std::isinf(d)) && !err_) {
    err_ = Error("json: unsupported value: " + fmt::FormatFloat(d, 'g', -1));
  }
  sep();
  out_ += FormatFloat(d);
  comma_ = true;
}

void Writer::Number(std::string_view literal) {
  sep();
  out_ += literal;
  comma_ = true;
}

void Writer::String(std::string_view s) {
  sep();
  AppendQuoted(out_, s);
  comma_ = true;
}

void Writer::BeginObject() {
  sep();
  out_ += '{';
  comma_ = false;
}

void Writer::Key(std::string_view key) {
  sep();
  AppendQuoted(out_, key);
  out_ += ':';
  // Cleared so that the member's value follows the colon without a comma.
  comma_ = false;
}

void Writer::EndObject() {
  out_ += '}';
  // The closed object is itself a value of the level around it, so a sibling needs a comma even if
  // the object was empty. This is why one flag serves all depths.
  comma_ = true;
}

void Writer::BeginArray() {
  sep();
  out_ += '[';
  comma_ = false;
}

void Writer::EndArray() {
  out_ += ']';
  comma_ = true;
}

Status Writer::WriteRaw(std::string_view raw) {
  if (raw.empty()) {
    Null();
    return Ok();
  }
  Result<std::string> compact = Compact(raw);
  if (!compact) {
    // An earlier error stays in err_, yet the caller still gets this one as the result.
    if (!err_) err_ = compact.error();
    Null();
    return Fail(compact.error());
  }
  sep();
  out_ += *compact;
  comma_ = true;
  return Ok();
}

void Writer::WriteRawMember(std::string_view raw) {
  // Taken before the call because WriteRaw sets err_ itself; afterwards an older error could not
  // be told from this one. Only a new error is replaced by the wrapped form.
  bool had = err_.has_value();
  Status st = WriteRaw(raw);
  if (!st && !had) err_ = fmt::Errorf("json: error calling MarshalJSON for type json.RawMessage: %w", st.error());
}

void Writer::Write(const Value& v) { writeValue(v, false); }

void Writer::WriteSorted(const Value& v) { writeValue(v, true); }

// Walks with its own stack, not by recursion, so nesting as deep as kMaxDepth does not use up the
// call stack. Each round writes the value in at, pushing a frame if it is a container, then finds
// the next value.
void Writer::writeValue(const Value& v, bool sorted) {
  // An object's member in key order; members of equal keys keep their order.
  struct Entry {
    std::string_view key;
    const Value* value;
    size_t pos;
  };
  // The sorted members of every open object, the innermost last: an object
  // adds its own when it opens and drops them when it closes.
  std::vector<Entry> entries;
  // An open container and its next element: an array's items, an object's
  // members in document order, or its range of entries when sorted.
  struct Frame {
    Value::ItemIterator item, itemEnd;
    Value::MemberIterator member, memberEnd;
    size_t first, next, end;
    bool object;
  };
  WalkStack<Frame> stack;
  const Value* at = &v;
  for (;;) {
    switch (at->Kind()) {
      case Kind::Null: Null(); break;
      case Kind::Bool: Bool(at->AsBool()); break;
      case Kind::Number: Number(at->Raw()); break;
      case Kind::String: String(at->AsString()); break;
      case Kind::Array: {
        BeginArray();
        Frame f{};
        f.item = at->Items().begin();
        f.itemEnd = at->Items().end();
        stack.Push(f);
        break;
      }
      case Kind::Object: {
        BeginObject();
        Frame f{};
        f.object = true;
        if (sorted) {
          // Frames hold indexes because entries may reallocate when a nested object adds its
          // members.
          f.first = f.next = entries.size();
          for (Member m : at->Members()) entries.push_back({m.key, &m.value, entries.size()});
          std::sort(entries.begin() + static_cast<std::ptrdiff_t>(f.first), entries.end(),
                    [](const Entry& a, const Entry& b) {
                      // std::sort is not stable, so pos breaks ties and keeps duplicates in
                      // document order.
                      int c = a.key.compare(b.key);
                      return c < 0 || (c == 0 && a.pos < b.pos);
                    });
          f.end = entries.size();
        } else {
          f.member = at->Members().begin();
          f.memberEnd = at->Members().end();
        }
        stack.Push(f);
        break;
      }
    }
    at = nullptr;
    // Closes finished containers until one has another element. Pop ends the use of f, hence each
    // continue.
    while (at == nullptr && !stack.empty()) {
      Frame& f = stack.Top();
      if (!f.object) {
        if (f.item == f.itemEnd) {
          EndArray();
          stack.Pop();
          continue;
        }
        at = &*f.item++;
      } else if (sorted) {
        if (f.next == f.end) {
          EndObject();
          // Drops this object's range; the outer object's entries before it are untouched.
          entries.resize(f.first);
          stack.Pop();
          continue;
        }
        const Entry& e = entries[f.next++];
        Key(e.key);
        at = e.value;
      } else {
        if (f.member == f.memberEnd) {
          EndObject();
          stack.Pop();
          continue;
        }
        Member m = *f.member++;
        Key(m.key);
        at = &m.value;
      }
    }
    // No next value and an empty stack: the root is complete.
    if (at == nullptr) return;
  }
}

void Writer::writeScalar(const Any& v) {
  switch (v.Kind()) {
    case Kind::Null: return Null();
    case Kind::Bool: return Bool(v.AsBool());
    case Kind::Number: {
      std::string_view lit = v.Literal();
      // A float JSON cannot hold, as a generic value keeps it.
      if (!lit.empty() && (lit[0] == 'N' || lit[0] == '+' || (lit.size() > 1 && lit[1] == 'I'))) {
        // No JSON number starts with 'N' or '+' or has 'I' second. Going through Double writes
        // null and records the error.
        return Double(lit[0] == 'N' ? std::nan("") : lit[0] == '-' ? -HUGE_VAL : HUGE_VAL);
      }
      return Number(lit);
    }
    case Kind::String: return String(v.AsString());
    case Kind::Array:
    case Kind::Object: return;
  }
}

// The same walk as writeValue, but elements are reached by index and members are taken in the
// order they are held.
void Writer::Write(const Any& v) {
  if (!v.IsArray() && !v.IsObject()) return writeScalar(v);
  // An open list or map and the index of its next element.
  struct Frame {
    const Any* box;
    size_t next;
  };
  WalkStack<Frame> stack;
  const Any* at = &v;
  for (;;) {
    if (at->IsArray()) {
      BeginArray();
      stack.Push(Frame{at, 0});
    } else if (at->IsObject()) {
      BeginObject();
      stack.Push(Frame{at, 0});
    } else {
      writeScalar(*at);
    }
    at = nullptr;
    while (at == nullptr && !stack.empty()) {
      Frame& f = stack.Top();
      if (f.box->IsObject()) {
        if (f.next == f.box->Members().size()) {
          EndObject();
          stack.Pop();
          continue;
        }
        const AnyMember& m = f.box->Members()[f.next++];
        Key(m.key);
        at = &m.value;
      } else {
        if (f.next == f.box->Items().size()) {
          EndArray();
          stack.Pop();
          continue;
        }
        at = &f.box->Items()[f.next++];
      }
    }
    if (at == nullptr) return;
  }
}

}  // namespace vorl::platform::json
