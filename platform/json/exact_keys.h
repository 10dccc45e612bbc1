// The exact lookup of a key among a fixed list of distinct keys, and the
// key heads it is built from: the first eight bytes of a key as one number.
// The codec finds a record's fields by it; a reader with a fixed key list of
// its own may use it too.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorl::platform::json {

// The first eight bytes of a key, the first the lowest, zeros past its end.
// Read in at most two overlapping loads, without a loop over the bytes
// (whose varying length the branch predictor cannot follow); at compile
// time, byte by byte.
constexpr uint64_t KeyHead(std::string_view key) {
  const size_t n = key.size();
  if consteval {
    uint64_t h = 0;
    for (size_t b = 0; b < 8 && b < n; ++b) h |= uint64_t{static_cast<unsigned char>(key[b])} << (8 * b);
    return h;
  } else {
    const auto* p = reinterpret_cast<const unsigned char*>(key.data());
    uint64_t h = 0;
    if (n >= 8) {
      std::memcpy(&h, p, 8);
      if constexpr (std::endian::native == std::endian::big) h = std::byteswap(h);
      return h;
    }
    if (n >= 4) {
      uint32_t lo = 0, hi = 0;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      if constexpr (std::endian::native == std::endian::big) {
        lo = std::byteswap(lo);
        hi = std::byteswap(hi);
      }
      // The two loads overlap in equal bytes, so or-ing them is exact.
      return uint64_t{lo} | (uint64_t{hi} << (8 * (n - 4)));
    }
    if (n == 0) return 0;
    // One to three bytes: the first, the middle and the last.
    return uint64_t{p[0]} | (uint64_t{p[n / 2]} << (8 * (n / 2))) | (uint64_t{p[n - 1]} << (8 * (n - 1)));
  }
}

// The first eight bytes of a key as a number that orders as the bytes do
// (the first byte highest), so that most comparisons of two keys take one
// step.
constexpr uint64_t OrderedKeyHead(std::string_view key) { return std::byteswap(KeyHead(key)); }

// The exact lookup of a key among a fixed list of distinct keys (a static
// array). A key's length and first eight bytes pick its one candidate in a
// table hashed without collisions (the multiplier found at compile time),
// so a lookup takes no loop and no branch that depends on the key list.
template <const auto& Keys>
struct ExactKeys {
  static constexpr size_t kCount = Keys.size();
  static constexpr size_t kLongest = [] {
    size_t n = 0;
    for (std::string_view k : Keys) n = k.size() > n ? k.size() : n;
    return n;
  }();
  // Each key's first eight bytes and length, in list order.
  static constexpr std::array<uint64_t, kCount> kHeads = [] {
    std::array<uint64_t, kCount> heads{};
    for (size_t i = 0; i < kCount; ++i) heads[i] = KeyHead(Keys[i]);
    return heads;
  }();
  static constexpr std::array<uint16_t, kCount> kSizes = [] {
    std::array<uint16_t, kCount> sizes{};
    for (size_t i = 0; i < kCount; ++i) sizes[i] = static_cast<uint16_t>(Keys[i].size());
    return sizes;
  }();
  static constexpr size_t slotIn(uint64_t head, size_t n, uint64_t multiplier, size_t bits) {
    return static_cast<size_t>(((head ^ (uint64_t{n} << 56)) * multiplier) >> (64 - bits));
  }
  // Whether two keys share their length and first eight bytes: they cannot
  // be told apart by the hash, and the lookup compares along the list.
  static constexpr bool kShared = [] {
    for (size_t i = 0; i < kCount; ++i) {
      for (size_t j = i + 1; j < kCount; ++j) {
        if (kSizes[i] == kSizes[j] && kHeads[i] == kHeads[j]) return true;
      }
    }
    return false;
  }();
  // The table's size and a multiplier that gives every key a slot of its
  // own. n keys fall apart in m slots about once in exp(n*n/2m) tries, so a
  // table of four slots a key would take thousands of tries for fifty keys,
  // more work than a compiler does for one constant. A bounded number of
  // multipliers is tried at each size, from four slots a key up, and the
  // size doubles until one fits; a list that fits at no size is refused
  // below.
  struct Hash {
    size_t bits = 0;
    uint64_t multiplier = 0;
  };
  static constexpr size_t kFewestBits = [] {
    size_t bits = 3;
    while ((size_t{1} << bits) < 4 * kCount) ++bits;
    return bits;
  }();
  static constexpr size_t kMostBits = kFewestBits + 5;
  static constexpr Hash kHash = [] {
    if (kShared) return Hash{kFewestBits, 0};
    // A slot is taken in this try when it holds the try's number, so that
    // no try clears the slots the last one took.
    std::array<uint16_t, size_t{1} << kMostBits> taken{};
    uint16_t attempt = 0;
    for (size_t bits = kFewestBits; bits <= kMostBits; ++bits) {
      uint64_t m = 0x9E3779B97F4A7C15ull;
      for (int tries = 0; tries < 256; ++tries, m += 0x632BE59BD9B4E01Aull) {
        ++attempt;
        bool clash = false;
        for (size_t i = 0; i < kCount && !clash; ++i) {
          const size_t s = slotIn(kHeads[i], kSizes[i], m | 1, bits);
          clash = taken[s] == attempt;
          taken[s] = attempt;
        }
        if (!clash) return Hash{bits, m | 1};
      }
    }
    return Hash{kFewestBits, 0};
  }();
  static constexpr size_t kSlotBits = kHash.bits;
  static constexpr uint64_t kMultiplier = kHash.multiplier;
  static_assert(kShared || kMultiplier != 0, "no collision-free multiplier for these keys");
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  static constexpr size_t slotOf(uint64_t head, size_t n, uint64_t multiplier) {
    return slotIn(head, n, multiplier, kSlotBits);
  }
  // Each slot's key index plus one, zero for none.
  static constexpr std::array<uint16_t, kSlots> kSlotKey = [] {
    std::array<uint16_t, kSlots> slots{};
    if (kShared) return slots;
    for (size_t i = 0; i < kCount; ++i) slots[slotOf(kHeads[i], kSizes[i], kMultiplier)] = static_cast<uint16_t>(i + 1);
    return slots;
  }();

  // The index of the key equal to key, or -1.
  static int Find(std::string_view key) {
    const size_t n = key.size();
    if (n > kLongest) return -1;
    if constexpr (kShared) {
      for (size_t i = 0; i < kCount; ++i) {
        if (Keys[i] == key) return static_cast<int>(i);
      }
      return -1;
    } else {
      const uint64_t head = KeyHead(key);
      const uint16_t at = kSlotKey[slotOf(head, n, kMultiplier)];
      if (at == 0) return -1;
      const size_t i = at - 1u;
      // One branch for both tests.
      if (((kHeads[i] ^ head) | (kSizes[i] ^ n)) != 0) return -1;
      if (n > 8 && std::memcmp(Keys[i].data() + 8, key.data() + 8, n - 8) != 0) return -1;
      return static_cast<int>(i);
    }
  }
};

}  // namespace vorl::platform::json
