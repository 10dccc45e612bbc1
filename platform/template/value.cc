/*
 * Builds the immutable values that templates read, fills them from JSON and prints them in Go's
 * style. The factories set the kind together with either the inline union or the shared pointer,
 * and the readers test the kind before they cast that untyped pointer back, so the two must agree.
 * convert recurses through the JSON and hands finished vectors to the factories; Object sorts its
 * members, which Find, equality and the printers then rely on. AppendText writes the default form
 * by itself, while FormatValue carries a verb down to each element through internal::ToArg.
 */
#include "platform/template/value.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/fmt/fmt.h"
#include "platform/template/internal.h"

namespace vorl::platform::tmpl {

namespace {

// The cast in these three helpers is unchecked, so the caller must have tested the kind first: a
// scalar's pointer is null, and another kind's points at another type. The reference lasts while
// some Value still shares the storage.
const std::string& heapString(const std::shared_ptr<const void>& p) {
  return *static_cast<const std::string*>(p.get());
}
const std::vector<Value>& heapItems(const std::shared_ptr<const void>& p) {
  return *static_cast<const std::vector<Value>*>(p.get());
}
const std::vector<Member>& heapMembers(const std::shared_ptr<const void>& p) {
  return *static_cast<const std::vector<Member>*>(p.get());
}

}  // namespace

Value Value::Null() {
  Value v;
  v.kind_ = Kind::Null;
  return v;
}

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.u_.b = b;
  return v;
}

Value Value::Int(int64_t i) {
  Value v;
  v.kind_ = Kind::Int;
  v.u_.i = i;
  return v;
}

Value Value::Float(double d) {
  Value v;
  v.kind_ = Kind::Float;
  v.u_.d = d;
  return v;
}

Value Value::String(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  // The shared pointer remembers how to destroy the std::string even though heap_ only knows it as
  // const void.
  v.heap_ = std::make_shared<const std::string>(std::move(s));
  return v;
}

Value Value::Array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.heap_ = std::make_shared<const std::vector<Value>>(std::move(items));
  return v;
}

Value Value::Object(std::vector<Member> members) {
  // The sort has to be stable: equal keys stay in the order given, so the last of a run is the
  // latest one. Members b=1, a=2, b=3 sort to a=2, b=1, b=3 and end as a=2, b=3.
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  // Of a run of equal keys the last one stays.
  size_t out = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    // The look-ahead compares two members not yet moved from, because out never runs ahead of i
    // and only slots already read are overwritten.
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    // Without the test a member could be moved onto itself, which may leave its key and value
    // emptied.
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  Value v;
  v.kind_ = Kind::Object;
  v.heap_ = std::make_shared<const std::vector<Member>>(std::move(members));
  return v;
}

// The view points into the shared text, not a copy, so it must not outlive the last Value holding
// that text.
std::string_view Value::AsString() const {
  return kind_ == Kind::String ? std::string_view(heapString(heap_)) : std::string_view();
}

std::span<const Value> Value::Items() const {
  return kind_ == Kind::Array ? std::span<const Value>(heapItems(heap_)) : std::span<const Value>();
}

std::span<const Member> Value::Members() const {
  return kind_ == Kind::Object ? std::span<const Member>(heapMembers(heap_)) : std::span<const Member>();
}

const Value* Value::Find(std::string_view key) const {
  std::span<const Member> m = Members();
  // Bisecting works only because Object left the keys sorted and unique. Any other kind gives an
  // empty span and so nullptr.
  auto it = std::lower_bound(m.begin(), m.end(), key, [](const Member& a, std::string_view k) { return a.key < k; });
  // lower_bound stops at the first key not below the wanted one, which may be a different key:
  // looking for "b" among "a" and "c" lands on "c".
  if (it == m.end() || it->key != key) return nullptr;
  return &it->value;
}

size_t Value::Size() const {
  switch (kind_) {
    case Kind::String: return heapString(heap_).size();
    case Kind::Array: return heapItems(heap_).size();
    case Kind::Object: return heapMembers(heap_).size();
    default: return 0;
  }
}

bool Value::operator==(const Value& o) const {
  // Numbers of different kinds are never equal, so Int 1 differs from Float 1.
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Missing:
    case Kind::Null: return true;
    case Kind::Bool: return u_.b == o.u_.b;
    case Kind::Int: return u_.i == o.u_.i;
    case Kind::Float: return u_.d == o.u_.d;
    case Kind::String: return AsString() == o.AsString();
    case Kind::Array: return std::ranges::equal(Items(), o.Items());
    // Both sides are sorted and free of duplicates, so comparing pair by pair ignores the order
    // the members were given in.
    case Kind::Object: return std::ranges::equal(Members(), o.Members());
  }
  return false;
}

// ---- from JSON ----------------------------------------------------------

namespace {

Error tooDeep() {
  return Error(fmt::Sprintf("template data is nested deeper than %d levels", static_cast<int>(kMaxValueDepth)));
}

Error numberOverflow(std::string_view literal) {
  return Error(fmt::Sprintf("template data number %s does not fit a 64-bit float", literal));
}

// The two JSON types report their element count differently; these overloads let one convert
// template serve both.
size_t sizeOf(const json::Value& v) { return v.Size(); }
size_t sizeOf(const json::Any& v) { return v.IsArray() ? v.Items().size() : v.Members().size(); }

// A parsed value or a generic one: both read the same way.
template <class J>
Result<Value> convert(const J& v, size_t depth) {
  switch (v.Kind()) {
    case json::Kind::Null: return Value::Null();
    case json::Kind::Bool: return Value::Bool(v.AsBool());
    case json::Kind::Number: {
      std::optional<double> d = v.AsDouble();
      // An absent double is reported as overflow, quoting the number as the input wrote it.
      if (!d) return Fail(numberOverflow(v.Literal()));
      return Value::Float(*d);
    }
    case json::Kind::String: return Value::String(std::string(v.AsString()));
    case json::Kind::Array: {
      // Depth counts the containers around this one, and the test comes before any descent, which
      // bounds the recursion. The outermost container has depth 0, so 100 nested ones pass and the
      // 101st fails, even if empty; a scalar inside the 100th is still accepted.
      if (depth >= kMaxValueDepth) return Fail(tooDeep());
      std::vector<Value> items;
      items.reserve(sizeOf(v));
      for (const J& e : v.Items()) {
        VORL_ASSIGN_OR_RETURN(Value item, convert(e, depth + 1));
        items.push_back(std::move(item));
      }
      return Value::Array(std::move(items));
    }
    case json::Kind::Object: {
      if (depth >= kMaxValueDepth) return Fail(tooDeep());
      std::vector<Member> members;
      members.reserve(sizeOf(v));
      // Duplicate keys are all converted and passed on; Value::Object settles which one stays by
      // the order they are pushed here. A duplicate that fails to convert therefore still fails
      // the whole value.
      for (const auto& m : v.Members()) {
        VORL_ASSIGN_OR_RETURN(Value item, convert(m.value, depth + 1));
        members.push_back(Member{std::string(m.key), std::move(item)});
      }
      return Value::Object(std::move(members));
    }
  }
  return Value::Null();
}

}  // namespace

Result<Value> FromJson(const json::Value& v) { return convert(v, 0); }
Result<Value> FromAny(const json::Any& v) { return convert(v, 0); }

// ---- printing -----------------------------------------------------------

void AppendText(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Missing:
    case Value::Kind::Null: out += "<nil>"; return;
    case Value::Kind::Bool: out += v.AsBool() ? "true" : "false"; return;
    case Value::Kind::Int: out += std::to_string(v.AsInt()); return;
    case Value::Kind::Float: out += fmt::FormatFloatV(v.AsFloat()); return;
    // Texts go out without quotes or escapes, so the form can't be read back: an array of "a b"
    // and "c" prints as [a b c].
    case Value::Kind::String: out += v.AsString(); return;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& e : v.Items()) {
        if (!first) out += ' ';
        first = false;
        AppendText(out, e);
      }
      out += ']';
      return;
    }
    case Value::Kind::Object: {
      out += "map[";
      bool first = true;
      for (const Member& m : v.Members()) {
        if (!first) out += ' ';
        first = false;
        out += m.key;
        out += ':';
        AppendText(out, m.value);
      }
      out += ']';
      return;
    }
  }
}

std::string Sprint(const Value& v) {
  std::string out;
  AppendText(out, v);
  return out;
}

// The names are string literals, so the view stays good after v is gone.
std::string_view GoType(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Missing:
    case Value::Kind::Null: return "<nil>";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Int: return "int";
    case Value::Kind::Float: return "float64";
    case Value::Kind::String: return "string";
    case Value::Kind::Array: return "[]interface {}";
    case Value::Kind::Object: return "map[string]interface {}";
  }
  return "<nil>";
}

fmt::Arg internal::ToArg(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Missing:
    case Value::Kind::Null: return fmt::Arg(nullptr);
    case Value::Kind::Bool: return fmt::Arg(v.AsBool());
    case Value::Kind::Int: {
      // Go's int is 64 bits wide; the formatter names only a C++ int "int".
      int64_t i = v.AsInt();
      // With a 32-bit int, 2147483647 goes out as an int and 2147483648 as an int64_t.
      if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max()) {
        return fmt::Arg(static_cast<int>(i));
      }
      return fmt::Arg(i);
    }
    case Value::Kind::Float: return fmt::Arg(v.AsFloat());
    case Value::Kind::String: return fmt::Arg(v.AsString());
    case Value::Kind::Array:
    // Containers are wrapped whole, which leaves their layout to FormatValue.
    case Value::Kind::Object: return fmt::Arg(v);
  }
  return fmt::Arg(nullptr);
}

namespace {

// Inside a container a nil prints as "<nil>" under every verb.
void appendElement(std::string& out, const Value& e, const fmt::Directive& dir) {
  if (e.IsNil()) {
    out += "<nil>";
    return;
  }
  internal::ToArg(e).Format(out, dir);
}

}  // namespace

void FormatValue(std::string& out, const Value& v, char verb) {
  // The directive is built afresh with just the verb, so an element is formatted without any width
  // or flags from outside.
  fmt::Directive inner;
  inner.verb = verb;
  // Containers are walked here because ToArg would only wrap the same Value again.
  if (v.kind() == Value::Kind::Array) {
    out += '[';
    bool first = true;
    for (const Value& e : v.Items()) {
      if (!first) out += ' ';
      first = false;
      appendElement(out, e, inner);
    }
    out += ']';
    return;
  }
  if (v.kind() == Value::Kind::Object) {
    out += "map[";
    bool first = true;
    for (const Member& m : v.Members()) {
      if (!first) out += ' ';
      first = false;
      // Keys take the verb too, just as the values do.
      fmt::Arg(std::string_view(m.key)).Format(out, inner);
      out += ':';
      appendElement(out, m.value, inner);
    }
    out += ']';
    return;
  }
  // A nil that is not inside a container comes here and skips appendElement, so its form under the
  // verb is the formatter's choice.
  internal::ToArg(v).Format(out, inner);
}

std::string TypeName(const Value& v) { return std::string(GoType(v)); }

}  // namespace vorl::platform::tmpl
