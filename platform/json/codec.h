// The field-table codec: a record declares its fields once and the same
// table drives its encoder and its decoder, so the two never drift.
//
//   struct Held {
//     std::string node, words;
//     static constexpr auto JsonFields() {
//       return json::Fields(json::Field("node", &Held::node),
//                           json::Field("words", &Held::words, json::OmitEmpty));
//     }
//   };
//   std::string bytes = json::Marshal(held);
//   vorl::Status st = json::Unmarshal(text, held);        // lenient, whole text
//   vorl::Status st = json::UnmarshalStrict(text, want);  // unknown key refused
//
// Member types: std::string, bool, every integer type, double, Raw, Any,
// std::optional<T>, std::vector<T>, std::map<std::string, T> and
// FlatStringMap<T> (read and written alike), records with their own table,
// and any type with hooks (below).
//
// Decoding rules (the peers' reader's ordinary rules):
// - A key is matched to a field exactly first, then without regard to case:
//   ASCII letters fold, and so do U+017F (long s, as s) and U+212A (Kelvin
//   sign, as k), the only other code points that fold to ASCII letters. When
//   several fields fold alike, the first declared wins. Map keys are exact.
// - Unknown keys are ignored; in strict mode each is a soft error with the
//   text `json: unknown field "k"` (the key under Go's %q).
// - Members are visited in document order; of duplicate keys the last wins.
//   A nested record, map, list or optional read from a later duplicate
//   replaces the earlier one whole (nothing is merged).
// - null leaves a string, number, bool or record as it was, clears an
//   optional, list or map, and is handed to a member's hook like any value.
// - A value of the wrong type is a soft error ("json: cannot unmarshal
//   string into field "node" of type int64"); the member keeps what it had
//   and decoding goes on. Integer members take only integer literals in
//   range; unsigned ones refuse negatives; float members refuse overflow.
// - The first soft error is the one reported. A syntax error or an error a
//   hook returns is hard: decoding stops and that error is reported instead.
//
// Encoding: fields in declared order, compact; Marshal fails on a value JSON
// cannot hold. OmitEmpty leaves a member out
// when it is "", 0, false, an empty list or map, an absent optional, an empty
// Raw, a null Any, or a hook type whose IsZero says so. A member that is not
// left out is always written; an empty list or map is then written null (a
// list never set), unless the field has AlwaysList ([] and {}). An engaged
// optional list is written as a list even when empty.
//
// Hooks, for members that are "a bare name or an object", times, and other
// types of their own. Found in this order:
// - a specialisation of json::Codec<T> with static Read / Write / IsZero
//   (for types one cannot add members to);
// - static members of T:  static Status ReadJson(const json::Value&, T&, json::DecodeCtx&);
//                         static void WriteJson(json::Writer&, const T&);
// - free functions found by argument lookup with the same signatures;
// - for OmitEmpty, bool IsZero() const, a static IsZero(const T&) or a free IsZero(const T&).
// A hook may read its object form through the table with DecodeFields (in
// the caller's context) or ReadFields (a context of its own, e.g. strict),
// and write it with EncodeFields.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/fmt/traits.h"
#include "platform/json/any.h"
#include "platform/json/exact_keys.h"
#include "platform/json/flat_string_map.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace vorl::platform::json {

// ---- declaring fields ------------------------------------------------------

enum FieldFlag : unsigned {
  NoFlags = 0,
  OmitEmpty = 1u << 0,
  // An empty list is written [] and an empty map {} instead of null.
  AlwaysList = 1u << 1,
};
// Go's "omitzero": for hook types it asks IsZero; for the rest it is OmitEmpty.
inline constexpr unsigned OmitZero = OmitEmpty;

template <class C, class M>
struct FieldDef {
  std::string_view key;
  M C::* member;
  unsigned flags;
};

template <class C, class M>
constexpr FieldDef<C, M> Field(std::string_view key, M C::* member, unsigned flags = NoFlags) {
  return FieldDef<C, M>{key, member, flags};
}

template <class... F>
constexpr std::tuple<F...> Fields(F... fields) {
  return std::tuple<F...>(fields...);
}

// A member kept as its exact raw JSON text when read (null included, as
// "null"), written re-compacted; an empty Raw is absent and writes null.
struct Raw {
  std::string text;
  bool empty() const { return text.empty(); }
  bool operator==(const Raw&) const = default;
};

enum class Mode { Lenient, Strict };

// The state of one decode: its mode, the first soft error, and the path of
// field keys to the value being read (for the error texts).
class DecodeCtx {
 public:
  explicit DecodeCtx(Mode mode = Mode::Lenient) : strict_(mode == Mode::Strict) {}

  bool Strict() const { return strict_; }
  // Saves err unless a soft error is already saved.
  void Soft(Error err) {
    if (!soft_) soft_ = std::move(err);
  }
  bool HasSoft() const { return soft_.has_value(); }
  const std::optional<Error>& SoftError() const { return soft_; }

  // A value of the wrong kind for type: "json: cannot unmarshal <kind> into
  // field "<path>" of type <type>" (or "into value of type" at the top).
  void Mismatch(const Value& v, std::string_view type);
  // A number that the target cannot hold: the kind is written "number <literal>".
  void BadNumber(const Value& v, std::string_view type);
  // An unknown key in strict mode.
  void Unknown(std::string_view key);

  // Every field read pushes its key, and most contexts live for one small
  // object, so the first keys of the path are held in place and only a
  // deeper path takes the heap.
  void Push(std::string_view key) {
    if (depth_ < kInlinePath)
      path_[depth_] = PathKey{key.data(), key.size()};
    else
      pushDeeper(key);
    ++depth_;
  }
  void Pop() {
    --depth_;
    if (depth_ >= kInlinePath) deeper_.pop_back();
  }

  // The outcome: the hard error when there is one, else the soft one.
  Status Finish(Status hard) const {
    if (!hard) return hard;
    if (soft_) return Fail(*soft_);
    return Ok();
  }

 private:
  void typeError(std::string what, std::string_view type);
  // Out of line, so that Push stays small enough to be inlined.
  void pushDeeper(std::string_view key);
  static constexpr size_t kInlinePath = 8;
  bool strict_;
  std::optional<Error> soft_;
  size_t depth_ = 0;
  // Left unset until pushed (a context is made per object read, and
  // clearing the places would cost more than most reads): only the first
  // depth_ are ever read.
  struct PathKey {
    const char* data;
    size_t size;
  };
  PathKey path_[kInlinePath];
  std::vector<std::string_view> deeper_;
};

// Customisation point: specialise for a type whose definition one cannot
// touch, with any of
//   static Status Read(const Value&, T&, DecodeCtx&);
//   static void Write(Writer&, const T&);
//   static bool IsZero(const T&);
template <class T>
struct Codec {};

template <class T>
Status Decode(const Value& v, T& out, DecodeCtx& ctx);
template <class T>
void Encode(Writer& w, const T& v, unsigned flags = NoFlags);

namespace detail {

template <class T>
concept CodecRead = requires(const Value& v, T& t, DecodeCtx& c) {
  { Codec<T>::Read(v, t, c) } -> std::same_as<Status>;
};
template <class T>
concept StaticRead = requires(const Value& v, T& t, DecodeCtx& c) {
  { T::ReadJson(v, t, c) } -> std::same_as<Status>;
};
template <class T>
concept FreeRead = requires(const Value& v, T& t, DecodeCtx& c) {
  { ReadJson(v, t, c) } -> std::same_as<Status>;
};
template <class T>
concept CodecWrite = requires(Writer& w, const T& t) { Codec<T>::Write(w, t); };
template <class T>
concept StaticWrite = requires(Writer& w, const T& t) { T::WriteJson(w, t); };
template <class T>
concept FreeWrite = requires(Writer& w, const T& t) { WriteJson(w, t); };
template <class T>
concept CodecZero = requires(const T& t) {
  { Codec<T>::IsZero(t) } -> std::convertible_to<bool>;
};
template <class T>
concept MemberZero = requires(const T& t) {
  { t.IsZero() } -> std::convertible_to<bool>;
};
template <class T>
concept StaticZero = requires(const T& t) {
  { T::IsZero(t) } -> std::convertible_to<bool>;
};
template <class T>
concept FreeZero = requires(const T& t) {
  { IsZero(t) } -> std::convertible_to<bool>;
};
template <class T>
concept ReadHook = CodecRead<T> || StaticRead<T> || FreeRead<T>;
template <class T>
concept WriteHook = CodecWrite<T> || StaticWrite<T> || FreeWrite<T>;
template <class T>
concept Record = requires { T::JsonFields(); };

using traits::IsOptional;
using traits::IsStringMap;
using traits::IsVector;

template <class T>
inline constexpr bool kInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> && !std::is_same_v<T, char8_t> &&
    !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

// Go's name of the type a member stands for, for the error texts.
template <class T>
std::string GoType() {
  if constexpr (std::is_same_v<T, std::string>)
    return "string";
  else if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_same_v<T, int>)
    return "int";
  else if constexpr (std::is_same_v<T, unsigned>)
    return "uint";
  else if constexpr (kInteger<T> && std::is_signed_v<T>)
    return "int" + std::to_string(sizeof(T) * 8);
  else if constexpr (kInteger<T>)
    return "uint" + std::to_string(sizeof(T) * 8);
  else if constexpr (std::is_same_v<T, float>)
    return "float32";
  else if constexpr (std::is_floating_point_v<T>)
    return "float64";
  else if constexpr (IsOptional<T>::value)
    return GoType<typename T::value_type>();
  else if constexpr (IsVector<T>::value)
    return "[]" + GoType<typename T::value_type>();
  else if constexpr (IsStringMap<T>::value)
    return "map[string]" + GoType<typename T::mapped_type>();
  else
    return "object";
}

// The index of the field whose key matches key (exact first, then folded),
// or -1.
int FindField(std::span<const std::string_view> keys, std::string_view key);
// The index of the first field whose key matches key without regard to
// case, or -1: the second step of FindField.
int FindFolded(std::span<const std::string_view> keys, std::string_view key);
// Whether a document key matches a field key without regard to case.
bool FoldEqual(std::string_view docKey, std::string_view fieldKey);
void ReadAny(const Value& v, Any& out, DecodeCtx& ctx);

}  // namespace detail

// Whether an object's keys come strictly rising: each once, in bytewise
// order, as a map of them would list them.
inline bool KeysRise(const Value& object) {
  std::string_view previous;
  bool first = true;
  for (Member m : object.Members()) {
    if (!first && !(previous < m.key)) return false;
    previous = m.key;
    first = false;
  }
  return true;
}

// A record's field table: its fields (kFields), their count, their keys in
// declared order (kKeys), the decoder of each (kDecode, by index) and the
// lookup of a document key among them (Find). Decoding and encoding go
// through it; a reader of a record's own may use it to read one member at a
// time.
template <class T>
struct FieldTable {
  using Fn = Status (*)(const Value&, T&, DecodeCtx&);
  static constexpr auto kFields = T::JsonFields();
  static constexpr size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(kFields)>>;

  template <size_t I>
  static Status decodeAt(const Value& v, T& out, DecodeCtx& ctx) {
    constexpr auto f = std::get<I>(kFields);
    auto& m = out.*(f.member);
    using M = std::remove_cvref_t<decltype(m)>;
    ctx.Push(f.key);
    if constexpr (detail::Record<M> && !detail::ReadHook<M>) {
      if (v.IsObject()) m = M{};
    }
    Status st = Decode(v, m, ctx);
    ctx.Pop();
    return st;
  }

  template <size_t... I>
  static constexpr std::array<std::string_view, kCount> keysOf(std::index_sequence<I...>) {
    return {std::get<I>(kFields).key...};
  }
  template <size_t... I>
  static constexpr std::array<Fn, kCount> fnsOf(std::index_sequence<I...>) {
    return {&decodeAt<I>...};
  }
  static constexpr std::array<std::string_view, kCount> kKeys = keysOf(std::make_index_sequence<kCount>{});
  static constexpr std::array<Fn, kCount> kDecode = fnsOf(std::make_index_sequence<kCount>{});

  // The index of the field whose key matches key (exact first, then
  // folded), or -1.
  static int Find(std::string_view key) {
    const int i = ExactKeys<kKeys>::Find(key);
    return i >= 0 ? i : detail::FindFolded(kKeys, key);
  }
};

// Whether OmitEmpty leaves the value out.
template <class T>
bool IsEmpty(const T& v) {
  if constexpr (detail::CodecZero<T>)
    return Codec<T>::IsZero(v);
  else if constexpr (detail::MemberZero<T>)
    return v.IsZero();
  else if constexpr (detail::StaticZero<T>)
    return T::IsZero(v);
  else if constexpr (detail::FreeZero<T>)
    return IsZero(v);
  else if constexpr (detail::IsOptional<T>::value)
    return !v.has_value();
  else if constexpr (detail::IsVector<T>::value || detail::IsStringMap<T>::value)
    return v.empty();
  else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Raw>)
    return v.empty();
  else if constexpr (std::is_same_v<T, bool>)
    return !v;
  else if constexpr (std::is_arithmetic_v<T>)
    return v == 0;
  else if constexpr (std::is_same_v<T, Any>)
    return v.IsNull();
  else
    static_assert(sizeof(T) == 0, "OmitEmpty on this type needs an IsZero");
}

namespace detail {

template <class T, size_t I>
void encodeAt(Writer& w, const T& rec) {
  constexpr auto f = std::get<I>(FieldTable<T>::kFields);
  const auto& m = rec.*(f.member);
  if constexpr ((f.flags & OmitEmpty) != 0) {
    if (IsEmpty(m)) return;
  }
  w.Key(f.key);
  Encode(w, m, f.flags & AlwaysList);
}

template <class T, size_t... I>
void encodeAll(Writer& w, const T& rec, std::index_sequence<I...>) {
  (encodeAt<T, I>(w, rec), ...);
}

template <class T>
void decodeInteger(const Value& v, T& out, DecodeCtx& ctx) {
  if (v.IsNull()) return;
  if (!v.IsNumber()) return ctx.Mismatch(v, GoType<T>());
  if constexpr (std::is_signed_v<T>) {
    std::optional<int64_t> n = v.AsInt64();
    if (!n || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max()) {
      return ctx.BadNumber(v, GoType<T>());
    }
    out = static_cast<T>(*n);
  } else {
    std::optional<uint64_t> n = v.AsUint64();
    if (!n || *n > std::numeric_limits<T>::max()) return ctx.BadNumber(v, GoType<T>());
    out = static_cast<T>(*n);
  }
}

template <class T>
struct IsFlatStringMap : std::false_type {};
template <class T>
struct IsFlatStringMap<FlatStringMap<T>> : std::true_type {};

// The keys of an object, for reading it into a flat map when they do not
// come strictly rising: the distinct keys in bytewise order (the map's
// slots), each slot's first member in document order, and each member's
// slot. Objects of up to kInline members need no allocation.
class KeyOrder {
 public:
  explicit KeyOrder(const Value& object);
  KeyOrder(const KeyOrder&) = delete;
  KeyOrder& operator=(const KeyOrder&) = delete;

  size_t Slots() const { return slots_; }
  std::string_view Key(size_t slot) const { return {bySlot_[slot].data, bySlot_[slot].size}; }
  // The document index of the slot's first member.
  uint32_t First(size_t slot) const { return bySlot_[slot].member; }
  uint32_t SlotOf(size_t member) const { return slotOf_[member]; }

 private:
  // Trivial, so the inline arrays cost nothing to set up. head is the
  // key's first eight bytes, the first the highest: heads that differ
  // order their keys without a compare.
  struct Entry {
    uint64_t head;
    const char* data;
    uint32_t size;
    uint32_t member;
  };
  static bool less(const Entry& a, const Entry& b);
  static constexpr size_t kInline = 32;
  size_t slots_ = 0;
  Entry* bySlot_;
  uint32_t* slotOf_;
  std::array<Entry, kInline> inlineEntries_;
  std::array<uint32_t, kInline> inlineSlots_;
  std::vector<Entry> heapEntries_;
  std::vector<uint32_t> heapSlots_;
};

// Reads an object into a flat map with the meaning of a std::map's reading:
// members in document order (so soft errors are met in that order), the
// last of a key kept, and a value whose reading fails outright not kept.
// Keys that come strictly rising (the usual case) are appended as they
// come; otherwise their order is worked out first and each value is read
// straight into its slot, so no member is moved after it is read.
template <class E>
Status decodeFlatMap(const Value& v, FlatStringMap<E>& out, DecodeCtx& ctx) {
  if (v.IsNull()) {
    out.clear();
    return Ok();
  }
  if (!v.IsObject()) {
    ctx.Mismatch(v, GoType<FlatStringMap<E>>());
    return Ok();
  }
  out.clear();
  if (KeysRise(v)) {
    out.reserve(v.Size());
    for (Member m : v.Members()) {
      auto& item = out.AppendLast(std::string(m.key));
      if (Status st = Decode(m.value, item.second, ctx); !st) {
        out.erase(out.end() - 1);
        return st;
      }
    }
    return Ok();
  }
  const KeyOrder order(v);
  out.reserve(order.Slots());
  for (size_t s = 0; s < order.Slots(); ++s) out.AppendLast(std::string(order.Key(s)));
  // On a hard error the map holds what a std::map would: the keys met
  // before, each with the value it last read well.
  auto keepMetBefore = [&](size_t member) {
    for (size_t s = order.Slots(); s-- > 0;) {
      if (order.First(s) >= member) out.erase(out.begin() + static_cast<std::ptrdiff_t>(s));
    }
  };
  uint32_t j = 0;
  for (Member m : v.Members()) {
    const size_t s = order.SlotOf(j);
    E& slot = (out.begin() + static_cast<std::ptrdiff_t>(s))->second;
    if (order.First(s) == j) {
      if (Status st = Decode(m.value, slot, ctx); !st) {
        keepMetBefore(j);
        return st;
      }
    } else {
      // A key met again is read aside and replaces the earlier value whole.
      E e{};
      if (Status st = Decode(m.value, e, ctx); !st) {
        keepMetBefore(j + 1);
        return st;
      }
      slot = std::move(e);
    }
    ++j;
  }
  return Ok();
}

}  // namespace detail

// ---- decoding ---------------------------------------------------------------

// Decodes an object into a record through its field table (never through
// the record's own hook).
template <class T>
Status DecodeFields(const Value& v, T& out, DecodeCtx& ctx) {
  if (v.IsNull()) return Ok();
  if (!v.IsObject()) {
    ctx.Mismatch(v, "object");
    return Ok();
  }
  using Table = FieldTable<T>;
  for (auto it = v.Members().begin(), end = v.Members().end(); it != end; ++it) {
    Member m = *it;
    int i = Table::Find(m.key);
    if (i < 0) {
      if (ctx.Strict()) ctx.Unknown(m.key);
      continue;
    }
    if (Status st = Table::kDecode[static_cast<size_t>(i)](m.value, out, ctx); !st) return st;
  }
  return Ok();
}

// Decodes one value into any supported type. Returns only hard errors; soft
// ones are saved in ctx.
template <class T>
Status Decode(const Value& v, T& out, DecodeCtx& ctx) {
  if constexpr (detail::CodecRead<T>) {
    return Codec<T>::Read(v, out, ctx);
  } else if constexpr (detail::StaticRead<T>) {
    return T::ReadJson(v, out, ctx);
  } else if constexpr (detail::FreeRead<T>) {
    return ReadJson(v, out, ctx);
  } else if constexpr (detail::Record<T>) {
    return DecodeFields(v, out, ctx);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (v.IsNull()) {
      out.reset();
      return Ok();
    }
    out.emplace();
    return Decode(v, *out, ctx);
  } else if constexpr (detail::IsVector<T>::value) {
    using E = typename T::value_type;
    if (v.IsNull()) {
      out.clear();
      return Ok();
    }
    if (!v.IsArray()) {
      ctx.Mismatch(v, detail::GoType<T>());
      return Ok();
    }
    out.clear();
    out.reserve(v.Size());
    for (const Value& item : v.Items()) {
      if constexpr (std::is_same_v<E, bool>) {
        bool b = false;
        if (Status st = Decode(item, b, ctx); !st) return st;
        out.push_back(b);
      } else {
        out.emplace_back();
        if (Status st = Decode(item, out.back(), ctx); !st) return st;
      }
    }
    return Ok();
  } else if constexpr (detail::IsFlatStringMap<T>::value) {
    return detail::decodeFlatMap(v, out, ctx);
  } else if constexpr (detail::IsStringMap<T>::value) {
    using E = typename T::mapped_type;
    if (v.IsNull()) {
      out.clear();
      return Ok();
    }
    if (!v.IsObject()) {
      ctx.Mismatch(v, detail::GoType<T>());
      return Ok();
    }
    out.clear();
    for (Member m : v.Members()) {
      // A key met for the first time is read in its own place (after the
      // last key, where sorted keys go straight in); one met again is read
      // aside and then replaces the earlier value whole. A value whose
      // reading fails outright is not kept.
      const size_t before = out.size();
      auto it = out.try_emplace(out.end(), std::string(m.key));
      if (out.size() != before) {
        if (Status st = Decode(m.value, it->second, ctx); !st) {
          out.erase(it);
          return st;
        }
        continue;
      }
      E e{};
      if (Status st = Decode(m.value, e, ctx); !st) return st;
      it->second = std::move(e);
    }
    return Ok();
  } else if constexpr (std::is_same_v<T, std::string>) {
    // Cleared and appended: lighter than a general assign (no overlap to
    // check), and a member is most often empty here.
    if (v.IsString()) {
      out.clear();
      out.append(v.AsString());
    } else if (!v.IsNull()) {
      ctx.Mismatch(v, "string");
    }
    return Ok();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.IsBool())
      out = v.AsBool();
    else if (!v.IsNull())
      ctx.Mismatch(v, "bool");
    return Ok();
  } else if constexpr (detail::kInteger<T>) {
    detail::decodeInteger(v, out, ctx);
    return Ok();
  } else if constexpr (std::is_floating_point_v<T>) {
    if (v.IsNull()) return Ok();
    if (!v.IsNumber()) {
      ctx.Mismatch(v, detail::GoType<T>());
      return Ok();
    }
    std::optional<double> d = v.AsDouble();
    if (!d || (std::is_same_v<T, float> &&
               (*d > std::numeric_limits<float>::max() || *d < -std::numeric_limits<float>::max()))) {
      ctx.BadNumber(v, detail::GoType<T>());
      return Ok();
    }
    out = static_cast<T>(*d);
    return Ok();
  } else if constexpr (std::is_same_v<T, Raw>) {
    out.text.assign(v.Raw());
    return Ok();
  } else if constexpr (std::is_same_v<T, Any>) {
    detail::ReadAny(v, out, ctx);
    return Ok();
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON reading: give it JsonFields or ReadJson");
  }
}

// Decodes a parsed value with a context of its own: the hard error if any,
// else the first soft one.
template <class T>
Status DecodeValue(const Value& v, T& out, Mode mode = Mode::Lenient) {
  DecodeCtx ctx(mode);
  Status st = Decode(v, out, ctx);
  return ctx.Finish(std::move(st));
}

// The same through the record's table, bypassing its own hook (for hooks
// that read their object form).
template <class T>
Status ReadFields(const Value& v, T& out, Mode mode) {
  DecodeCtx ctx(mode);
  Status st = DecodeFields(v, out, ctx);
  return ctx.Finish(std::move(st));
}

// Reads a whole text (trailing non-space is a syntax error) into out.
template <class T>
Status Unmarshal(std::string_view text, T& out, Mode mode = Mode::Lenient) {
  Result<Document> doc = ParseWholeView(text);
  if (!doc) return Fail(doc.error());
  return DecodeValue(doc->Root(), out, mode);
}

template <class T>
Status UnmarshalStrict(std::string_view text, T& out) {
  return Unmarshal(text, out, Mode::Strict);
}

// ---- encoding -------------------------------------------------------------------

// Writes a record as an object through its field table (never through the
// record's own hook).
template <class T>
void EncodeFields(Writer& w, const T& rec) {
  w.BeginObject();
  detail::encodeAll(w, rec, std::make_index_sequence<FieldTable<T>::kCount>{});
  w.EndObject();
}

// Writes one value of any supported type. flags carries AlwaysList for a
// list or map member.
template <class T>
void Encode(Writer& w, const T& v, unsigned flags) {
  if constexpr (detail::CodecWrite<T>) {
    Codec<T>::Write(w, v);
  } else if constexpr (detail::StaticWrite<T>) {
    T::WriteJson(w, v);
  } else if constexpr (detail::FreeWrite<T>) {
    WriteJson(w, v);
  } else if constexpr (detail::Record<T>) {
    EncodeFields(w, v);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (!v)
      w.Null();
    else
      Encode(w, *v, AlwaysList);
  } else if constexpr (detail::IsVector<T>::value) {
    if (v.empty() && (flags & AlwaysList) == 0) return w.Null();
    w.BeginArray();
    for (const auto& e : v) Encode(w, static_cast<const typename T::value_type&>(e));
    w.EndArray();
  } else if constexpr (detail::IsStringMap<T>::value) {
    if (v.empty() && (flags & AlwaysList) == 0) return w.Null();
    w.BeginObject();
    for (const auto& [k, e] : v) {
      w.Key(k);
      Encode(w, e);
    }
    w.EndObject();
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.String(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (detail::kInteger<T> && std::is_signed_v<T>) {
    w.Int(static_cast<int64_t>(v));
  } else if constexpr (detail::kInteger<T>) {
    w.Uint(static_cast<uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, Raw>) {
    w.WriteRawMember(v.text);
  } else if constexpr (std::is_same_v<T, Any>) {
    w.Write(v);
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON writing: give it JsonFields or WriteJson");
  }
}

// The compact JSON text of a value, or the first thing in it that JSON
// cannot hold: a NaN or an infinity ("json: unsupported value: NaN"), or a
// raw member that is not one JSON value. No half-written text is returned.
template <class T>
Result<std::string> Marshal(const T& v) {
  Writer w;
  Encode(w, v);
  if (w.Err()) return Fail(*w.Err());
  return w.Take();
}

// The same with every object's keys sorted at every level (the host
// channel's layout).
template <class T>
Result<std::string> MarshalSorted(const T& v) {
  VORL_ASSIGN_OR_RETURN(std::string text, Marshal(v));
  return SortKeys(text);
}

}  // namespace vorl::platform::json
