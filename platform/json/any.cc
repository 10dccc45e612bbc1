#include "platform/json/any.h"

#include <algorithm>
#include <cmath>

#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"
#include "platform/json/writer.h"

namespace vorl::platform::json {

namespace {

const std::string kEmpty;

auto keyLess = [](const AnyMember& m, std::string_view key) { return m.key < key; };

// Builds the generic form; bad(v) is told of each number that overflows (it
// then reads as null) and says whether to go on.
template <class Bad>
bool build(const Value& v, Any& out, Numbers numbers, Bad& bad) {
  switch (v.Kind()) {
    case Kind::Null:
      out = Any();
      return true;
    case Kind::Bool:
      out = Any::Bool(v.AsBool());
      return true;
    case Kind::Number: {
      if (numbers == Numbers::Literal) {
        out = Any::Number(std::string(v.Raw()));
        return true;
      }
      std::optional<double> d = v.AsDouble();
      if (!d) {
        out = Any();
        return bad(v);
      }
      out = Any::Float(*d);
      return true;
    }
    case Kind::String:
      out = Any::String(std::string(v.AsString()));
      return true;
    case Kind::Array: {
      std::vector<Any> items(v.Size());
      size_t i = 0;
      for (const Value& item : v.Items()) {
        if (!build(item, items[i++], numbers, bad)) return false;
      }
      out = Any::Array(std::move(items));
      return true;
    }
    case Kind::Object: {
      std::vector<AnyMember> members;
      members.reserve(v.Size());
      for (Member m : v.Members()) {
        members.push_back(AnyMember{std::string(m.key), Any()});
        if (!build(m.value, members.back().value, numbers, bad)) return false;
      }
      // Sorted by key, and of equal keys the last one stays.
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
      out = Any::Object();
      out.Members() = std::move(unique);
      return true;
    }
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

Any Any::Float(double d) { return Number(FormatFloat(d)); }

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

const std::string& Any::AsString() const {
  return kind_ == Kind::String || kind_ == Kind::Number ? text_ : kEmpty;
}

std::string_view Any::Literal() const { return kind_ == Kind::Number ? std::string_view(text_) : std::string_view(); }

std::optional<double> Any::AsDouble() const {
  if (kind_ != Kind::Number) return std::nullopt;
  Result<Document> doc = ParseWholeView(text_);
  if (!doc || !doc->Root().IsNumber()) return std::nullopt;
  return doc->Root().AsDouble();
}

const Any* Any::Find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, keyLess);
  return it != members_.end() && it->key == key ? &it->value : nullptr;
}

Any* Any::Find(std::string_view key) {
  return const_cast<Any*>(static_cast<const Any*>(this)->Find(key));
}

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

bool Any::operator==(const Any& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return bool_ == o.bool_;
    case Kind::Number:
    case Kind::String: return text_ == o.text_;
    case Kind::Array: return items_ == o.items_;
    case Kind::Object: return members_ == o.members_;
  }
  return false;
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

void FormatValue(std::string& out, const Any& v, char verb) {
  switch (v.Kind()) {
    case Kind::Null:
      if (verb == 'v') out += "<nil>";
      else badVerb(out, verb, Kind::Null, {});
      return;
    case Kind::Bool:
      if (verb == 'v' || verb == 't') out += v.AsBool() ? "true" : "false";
      else badVerb(out, verb, Kind::Bool, v.AsBool() ? "true" : "false");
      return;
    case Kind::Number: {
      // A literal too large for a float prints as Go prints the infinities.
      std::optional<double> d = v.AsDouble();
      std::string s = fmt::FormatFloatV(d ? *d : v.Literal().starts_with('-') ? -HUGE_VAL : HUGE_VAL);
      if (verb == 'v' || verb == 'g') out += s;
      else badVerb(out, verb, Kind::Number, s);
      return;
    }
    case Kind::String:
      if (verb == 'q') out += fmt::Quote(v.AsString());
      else if (verb == 'v' || verb == 's') out += v.AsString();
      else if (verb == 'x' || verb == 'X') out += fmt::Sprintf(verb == 'x' ? "%x" : "%X", v.AsString());
      else badVerb(out, verb, Kind::String, v.AsString());
      return;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Any& item : v.Items()) {
        if (!first) out += ' ';
        first = false;
        FormatValue(out, item, verb);
      }
      out += ']';
      return;
    }
    case Kind::Object: {
      out += "map[";
      bool first = true;
      for (const AnyMember& m : v.Members()) {
        if (!first) out += ' ';
        first = false;
        if (verb == 'q') out += fmt::Quote(m.key);
        else out += m.key;
        out += ':';
        FormatValue(out, m.value, verb);
      }
      out += ']';
      return;
    }
  }
}

}  // namespace vorl::platform::json
