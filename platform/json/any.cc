#include "platform/json/any.h"

#include <algorithm>
#include <cmath>

#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"
#include "platform/json/internal.h"
#include "platform/json/writer.h"

namespace vorl::platform::json {

namespace {

const std::string kEmpty;

auto keyLess = [](const AnyMember& m, std::string_view key) { return m.key < key; };

// Sorts an object's members by key; of equal keys the last one stays.
void sortMembers(std::vector<AnyMember>& members) {
  bool sorted = true;
  for (size_t i = 1; i < members.size() && sorted; ++i) sorted = members[i - 1].key < members[i].key;
  if (sorted) return;
  std::vector<size_t> order(members.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    int c = members[a].key.compare(members[b].key);
    return c < 0 || (c == 0 && a < b);
  });
  std::vector<AnyMember> unique;
  unique.reserve(members.size());
  for (size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && members[order[i + 1]].key == members[order[i]].key) continue;
    unique.push_back(std::move(members[order[i]]));
  }
  members = std::move(unique);
}

// A float's literal in the layout the writer gives it; NaN and the
// infinities (which JSON has no text for) in Go's words, refused when
// written.
std::string floatLiteral(double d) {
  if (!std::isfinite(d)) return fmt::FormatFloat(d, 'g', -1);
  return FormatFloat(d);
}

// Whether a number literal is an integer of at most 15 digits: a 64-bit
// float holds it exactly and writes it back as the same text, so it needs
// no conversion either way. "-0" is left out (it writes back as "-0" only
// through the float).
bool plainInteger(std::string_view literal) {
  size_t i = !literal.empty() && literal[0] == '-' ? 1 : 0;
  const size_t digits = literal.size() - i;
  if (digits == 0 || digits > 15) return false;
  if (literal[i] == '0' && (digits > 1 || i == 1)) return false;
  for (; i < literal.size(); ++i) {
    if (literal[i] < '0' || literal[i] > '9') return false;
  }
  return true;
}

}  // namespace

// Fills fresh values in their places, without a temporary value built and
// moved over each one.
struct AnyFill {
  static void reset(Any& a) {
    if (a.kind_ != Kind::Null || a.bool_ || !a.text_.empty() || a.hasChildren()) a = Any();
  }
  static void boolean(Any& a, bool b) {
    a.kind_ = Kind::Bool;
    a.bool_ = b;
  }
  static void text(Any& a, Kind k, std::string_view t) {
    a.kind_ = k;
    // Cleared and appended: lighter than a general assign.
    a.text_.clear();
    a.text_.append(t);
  }
  static void number(Any& a, std::string t) {
    a.kind_ = Kind::Number;
    a.text_ = std::move(t);
  }
  static std::vector<Any>& array(Any& a, size_t n) {
    a.kind_ = Kind::Array;
    a.items_.resize(n);
    return a.items_;
  }
  static std::vector<AnyMember>& object(Any& a, size_t n) {
    a.kind_ = Kind::Object;
    a.members_.reserve(n);
    return a.members_;
  }
};

namespace {

// Builds the generic form; bad(v) is told of each number that overflows (it
// then reads as null) and says whether to go on.
template <class Bad>
bool build(const Value& root, Any& out, Numbers numbers, Bad& bad) {
  // An open container: the next element to read and where it ends. Its
  // elements are read into storage sized up front, so the targets stay put.
  struct Frame {
    Value::ItemIterator item, itemEnd;
    Value::MemberIterator member, memberEnd;
    Any* dst = nullptr;
    size_t index = 0;
    bool object = false;
  };
  WalkStack<Frame> stack;
  // Reads one value into dst, a null without elements; a container is
  // opened here and read by the loop.
  auto read = [&](const Value& v, Any& dst) {
    switch (v.Kind()) {
      case Kind::Null: return true;
      case Kind::Bool: AnyFill::boolean(dst, v.AsBool()); return true;
      case Kind::Number: {
        if (numbers == Numbers::Literal || plainInteger(v.Raw())) {
          AnyFill::text(dst, Kind::Number, v.Raw());
          return true;
        }
        std::optional<double> d = v.AsDouble();
        if (!d) return bad(v);
        AnyFill::number(dst, floatLiteral(*d));
        return true;
      }
      case Kind::String: AnyFill::text(dst, Kind::String, v.AsString()); return true;
      case Kind::Array: {
        AnyFill::array(dst, v.Size());
        Frame f;
        f.item = v.Items().begin();
        f.itemEnd = v.Items().end();
        f.dst = &dst;
        stack.Push(f);
        return true;
      }
      case Kind::Object: {
        AnyFill::object(dst, v.Size());
        Frame f;
        f.member = v.Members().begin();
        f.memberEnd = v.Members().end();
        f.dst = &dst;
        f.object = true;
        stack.Push(f);
        return true;
      }
    }
    return true;
  };
  AnyFill::reset(out);
  if (!read(root, out)) return false;
  while (!stack.empty()) {
    Frame& f = stack.Top();
    const Value* v;
    Any* dst;
    if (f.object) {
      if (f.member == f.memberEnd) {
        sortMembers(f.dst->Members());
        stack.Pop();
        continue;
      }
      Member m = *f.member++;
      AnyMember& added = f.dst->Members().emplace_back();
      added.key.append(m.key);
      dst = &added.value;
      v = &m.value;
    } else {
      if (f.item == f.itemEnd) {
        stack.Pop();
        continue;
      }
      v = &*f.item++;
      dst = &f.dst->Items()[f.index++];
    }
    if (!read(*v, *dst)) return false;
  }
  return true;
}

void badVerb(std::string& out, char verb, Kind k, std::string_view shown) {
  out += "%!";
  out += verb;
  out += '(';
  if (k == Kind::Null) {
    out += "<nil>";
  } else {
    out += GoTypeName(k);
    out += '=';
    out += shown;
  }
  out += ')';
}

}  // namespace

Any Any::Bool(bool b) {
  Any a;
  a.kind_ = Kind::Bool;
  a.bool_ = b;
  return a;
}

Any Any::Number(std::string literal) {
  Any a;
  a.kind_ = Kind::Number;
  a.text_ = std::move(literal);
  return a;
}

Any Any::Float(double d) { return Number(floatLiteral(d)); }

Any Any::String(std::string s) {
  Any a;
  a.kind_ = Kind::String;
  a.text_ = std::move(s);
  return a;
}

Any Any::Array(std::vector<Any> items) {
  Any a;
  a.kind_ = Kind::Array;
  a.items_ = std::move(items);
  return a;
}

Any Any::Object() {
  Any a;
  a.kind_ = Kind::Object;
  return a;
}

const std::string& Any::AsString() const { return kind_ == Kind::String || kind_ == Kind::Number ? text_ : kEmpty; }

std::string_view Any::Literal() const { return kind_ == Kind::Number ? std::string_view(text_) : std::string_view(); }

std::optional<double> Any::AsDouble() const {
  if (kind_ != Kind::Number) return std::nullopt;
  if (text_ == "NaN") return std::nan("");
  if (text_ == "+Inf" || text_ == "-Inf") return text_[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  Result<Document> doc = ParseWholeView(text_);
  if (!doc || !doc->Root().IsNumber()) return std::nullopt;
  return doc->Root().AsDouble();
}

const Any* Any::Find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, keyLess);
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Any* Any::Find(std::string_view key) { return const_cast<Any*>(static_cast<const Any*>(this)->Find(key)); }

Any& Any::Set(std::string key, Any v) {
  if (kind_ != Kind::Object) *this = Object();
  auto it = std::lower_bound(members_.begin(), members_.end(), key, keyLess);
  if (it != members_.end() && it->key == key) {
    it->value = std::move(v);
    return it->value;
  }
  return members_.insert(it, AnyMember{std::move(key), std::move(v)})->value;
}

bool Any::Erase(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, keyLess);
  if (it == members_.end() || it->key != key) return false;
  members_.erase(it);
  return true;
}

Any::Any(const Any& o) {
  copyOwn(o);
  if (!o.hasChildren()) return;
  // Each pair is a source whose elements are still to copy and its copy.
  struct Pair {
    const Any* from;
    Any* to;
  };
  WalkStack<Pair> stack;
  stack.Push(Pair{&o, this});
  while (!stack.empty()) {
    Pair p = stack.Top();
    stack.Pop();
    // Sized once: the pushed targets stay put.
    p.to->items_.resize(p.from->items_.size());
    for (size_t i = 0; i < p.from->items_.size(); ++i) {
      p.to->items_[i].copyOwn(p.from->items_[i]);
      if (p.from->items_[i].hasChildren()) stack.Push(Pair{&p.from->items_[i], &p.to->items_[i]});
    }
    p.to->members_.resize(p.from->members_.size());
    for (size_t i = 0; i < p.from->members_.size(); ++i) {
      const AnyMember& m = p.from->members_[i];
      AnyMember& c = p.to->members_[i];
      c.key = m.key;
      c.value.copyOwn(m.value);
      if (m.value.hasChildren()) stack.Push(Pair{&m.value, &c.value});
    }
  }
}

Any& Any::operator=(const Any& o) {
  if (this != &o) *this = Any(o);
  return *this;
}

Any::~Any() {
  // Elements that hold elements of their own are moved out and taken apart
  // one by one, so no destructor reaches deeper than one level.
  auto deep = [](const Any& a) {
    for (const Any& e : a.items_) {
      if (e.hasChildren()) return true;
    }
    for (const AnyMember& m : a.members_) {
      if (m.value.hasChildren()) return true;
    }
    return false;
  };
  if (!deep(*this)) return;
  std::vector<Any> pending;
  auto takeDeep = [&](Any& a) {
    for (Any& e : a.items_) {
      if (e.hasChildren()) pending.push_back(std::move(e));
    }
    for (AnyMember& m : a.members_) {
      if (m.value.hasChildren()) pending.push_back(std::move(m.value));
    }
  };
  takeDeep(*this);
  while (!pending.empty()) {
    Any a = std::move(pending.back());
    pending.pop_back();
    takeDeep(a);
  }
}

bool Any::operator==(const Any& o) const {
  struct Pair {
    const Any* a;
    const Any* b;
  };
  WalkStack<Pair> stack;
  stack.Push(Pair{this, &o});
  while (!stack.empty()) {
    Pair p = stack.Top();
    stack.Pop();
    const Any& a = *p.a;
    const Any& b = *p.b;
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
      case Kind::Null: break;
      case Kind::Bool:
        if (a.bool_ != b.bool_) return false;
        break;
      case Kind::Number:
      case Kind::String:
        if (a.text_ != b.text_) return false;
        break;
      case Kind::Array:
        if (a.items_.size() != b.items_.size()) return false;
        for (size_t i = 0; i < a.items_.size(); ++i) stack.Push(Pair{&a.items_[i], &b.items_[i]});
        break;
      case Kind::Object:
        if (a.members_.size() != b.members_.size()) return false;
        for (size_t i = 0; i < a.members_.size(); ++i) {
          if (a.members_[i].key != b.members_[i].key) return false;
          stack.Push(Pair{&a.members_[i].value, &b.members_[i].value});
        }
        break;
    }
  }
  return true;
}

Result<Any> ToAny(const Value& v, Numbers numbers) {
  std::optional<Error> err;
  auto bad = [&](const Value& n) {
    DecodeCtx ctx;
    ctx.BadNumber(n, "float64");
    err = *ctx.SoftError();
    return false;
  };
  Any out;
  if (!build(v, out, numbers, bad)) return std::unexpected(*err);
  return out;
}

std::string ToJson(const Any& v) {
  Writer w;
  w.Write(v);
  return w.Take();
}

namespace detail {

void ReadAny(const Value& v, Any& out, DecodeCtx& ctx) {
  // A number that overflows is a type error and reads as null; the rest of
  // the value is still read.
  auto bad = [&](const Value& n) {
    ctx.BadNumber(n, "float64");
    return true;
  };
  build(v, out, Numbers::Float64, bad);
}

}  // namespace detail

std::string TypeName(const Any& v) { return std::string(GoTypeName(v.Kind())); }

namespace {

// A string, as a value or as a map key: the key takes the verb as any
// string does (under %d a key is a bad verb too).
void formatString(std::string& out, const std::string& s, char verb) {
  if (verb == 'q')
    out += fmt::Quote(s);
  else if (verb == 'v' || verb == 's')
    out += s;
  else if (verb == 'x' || verb == 'X')
    out += fmt::Sprintf(verb == 'x' ? "%x" : "%X", s);
  else
    badVerb(out, verb, Kind::String, s);
}

// One value that holds no elements. At the top a null under a verb other
// than %v is a bad verb; inside a list or map it prints <nil> whatever the
// verb, as the peers' formatter does for a nil element.
void formatScalar(std::string& out, const Any& v, char verb, bool nested) {
  switch (v.Kind()) {
    case Kind::Null:
      if (verb == 'v' || nested)
        out += "<nil>";
      else
        badVerb(out, verb, Kind::Null, {});
      return;
    case Kind::Bool:
      if (verb == 'v' || verb == 't')
        out += v.AsBool() ? "true" : "false";
      else
        badVerb(out, verb, Kind::Bool, v.AsBool() ? "true" : "false");
      return;
    case Kind::Number: {
      // A literal too large for a float prints as Go prints the infinities.
      std::optional<double> d = v.AsDouble();
      std::string s = fmt::FormatFloatV(d ? *d : v.Literal().starts_with('-') ? -HUGE_VAL : HUGE_VAL);
      if (verb == 'v' || verb == 'g')
        out += s;
      else
        badVerb(out, verb, Kind::Number, s);
      return;
    }
    case Kind::String: formatString(out, v.AsString(), verb); return;
    case Kind::Array:
    case Kind::Object: return;
  }
}

}  // namespace

void FormatValue(std::string& out, const Any& v, char verb) {
  if (v.Kind() != Kind::Array && v.Kind() != Kind::Object) return formatScalar(out, v, verb, false);
  // An open list or map and the index of its next element.
  struct Frame {
    const Any* box;
    size_t next;
  };
  WalkStack<Frame> stack;
  auto open = [&](const Any& box) {
    out += box.IsObject() ? "map[" : "[";
    stack.Push(Frame{&box, 0});
  };
  open(v);
  while (!stack.empty()) {
    Frame& f = stack.Top();
    const Any& box = *f.box;
    size_t n = box.IsObject() ? box.Members().size() : box.Items().size();
    if (f.next == n) {
      out += ']';
      stack.Pop();
      continue;
    }
    if (f.next > 0) out += ' ';
    const Any* e;
    if (box.IsObject()) {
      const AnyMember& m = box.Members()[f.next++];
      formatString(out, m.key, verb);
      out += ':';
      e = &m.value;
    } else {
      e = &box.Items()[f.next++];
    }
    if (e->IsArray() || e->IsObject())
      open(*e);
    else
      formatScalar(out, *e, verb, true);
  }
}

}  // namespace vorl::platform::json
