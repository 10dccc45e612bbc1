#include "platform/json/codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/fmt/fmt.h"

namespace vorl::platform::json {

namespace {

std::string_view kindWord(Kind k) {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

void DecodeCtx::pushDeeper(std::string_view key) { deeper_.push_back(key); }

void DecodeCtx::typeError(std::string what, std::string_view type) {
  if (soft_) return;
  if (depth_ == 0) {
    soft_ = fmt::Errorf("json: cannot unmarshal %s into value of type %s", what, type);
    return;
  }
  // The path's text is made only here, for the one error reported.
  std::string path;
  for (size_t i = 0; i < depth_; ++i) {
    if (!path.empty()) path += '.';
    path += i < kInlinePath ? std::string_view(path_[i].data, path_[i].size) : deeper_[i - kInlinePath];
  }
  soft_ = fmt::Errorf("json: cannot unmarshal %s into field %q of type %s", what, path, type);
}

void DecodeCtx::Mismatch(const Value& v, std::string_view type) {
  if (!soft_) typeError(std::string(kindWord(v.Kind())), type);
}

void DecodeCtx::BadNumber(const Value& v, std::string_view type) {
  if (!soft_) typeError("number " + std::string(v.Raw()), type);
}

void DecodeCtx::Unknown(std::string_view key) {
  if (!soft_) soft_ = fmt::Errorf("json: unknown field %q", key);
}

namespace detail {

bool FoldEqual(std::string_view docKey, std::string_view fieldKey) {
  size_t i = 0, j = 0;
  while (i < docKey.size() && j < fieldKey.size()) {
    char c = docKey[i];
    char f = lower(fieldKey[j]);
    if (static_cast<unsigned char>(c) < 0x80) {
      if (lower(c) != f) return false;
      ++i;
    } else if (docKey.substr(i, 2) == "\xC5\xBF" && f == 's') {  // U+017F long s
      i += 2;
    } else if (docKey.substr(i, 3) == "\xE2\x84\xAA" && f == 'k') {  // U+212A Kelvin sign
      i += 3;
    } else {
      // Field keys are ASCII; other non-ASCII text matches only exactly.
      if (c != fieldKey[j]) return false;
      ++i;
    }
    ++j;
  }
  return i == docKey.size() && j == fieldKey.size();
}

int FindField(std::span<const std::string_view> keys, std::string_view key) {
  const size_t n = key.size();
  if (n == 0) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].empty()) return static_cast<int>(i);
    }
    return -1;
  }
  // Length and first byte rule out nearly every other key before a compare.
  const char first = key[0];
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string_view k = keys[i];
    if (k.size() == n && k[0] == first && std::memcmp(k.data(), key.data(), n) == 0) {
      return static_cast<int>(i);
    }
  }
  return FindFolded(keys, key);
}

bool KeyOrder::less(const Entry& a, const Entry& b) {
  if (a.head != b.head) return a.head < b.head;
  return std::string_view(a.data, a.size) < std::string_view(b.data, b.size);
}

KeyOrder::KeyOrder(const Value& object) {
  const size_t n = object.Size();
  bySlot_ = inlineEntries_.data();
  slotOf_ = inlineSlots_.data();
  if (n > kInline) {
    heapEntries_.resize(n);
    heapSlots_.resize(n);
    bySlot_ = heapEntries_.data();
    slotOf_ = heapSlots_.data();
  }
  uint32_t i = 0;
  for (Member m : object.Members()) {
    bySlot_[i] = Entry{OrderedKeyHead(m.key), m.key.data(), static_cast<uint32_t>(m.key.size()), i};
    ++i;
  }
  // Stable, so that of one key the first member leads its run.
  if (n <= kInline) {
    for (size_t k = 1; k < n; ++k) {
      const Entry e = bySlot_[k];
      size_t at = k;
      for (; at > 0 && less(e, bySlot_[at - 1]); --at) bySlot_[at] = bySlot_[at - 1];
      bySlot_[at] = e;
    }
  } else {
    std::stable_sort(bySlot_, bySlot_ + n, less);
  }
  // Each run of one key becomes one slot, named by its first member.
  for (size_t k = 0; k < n; ++k) {
    if (slots_ == 0 || less(bySlot_[slots_ - 1], bySlot_[k])) bySlot_[slots_++] = bySlot_[k];
    slotOf_[bySlot_[k].member] = static_cast<uint32_t>(slots_ - 1);
  }
}

int FindFolded(std::span<const std::string_view> keys, std::string_view key) {
  const size_t n = key.size();
  if (n == 0) return -1;
  const char first = key[0];
  // A folded match spends one to three document bytes on each field byte,
  // so keys whose length cannot fit are skipped without a walk.
  const bool ascii = static_cast<unsigned char>(first) < 0x80;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string_view k = keys[i];
    if (k.size() > n || n > 3 * k.size()) continue;
    if (ascii && lower(first) != lower(k[0])) continue;
    if (FoldEqual(key, k)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace detail

}  // namespace vorl::platform::json
