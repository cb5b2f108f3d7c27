// One implementation for both widths: the public calls are thin shells over BitOps<Set>.

#include "base/util/bitset.h"

#include <bit>
#include <cstddef>

namespace {

// Holds the bit logic once for a set type with an array of uint32_t called words. The word and bit
// counts come from that array: four words give 128 bits, eight give 256. The public calls
// dereference their set pointers without a test, so those must not be null.
template <typename Set>
struct BitOps {
  static constexpr uint32_t word_count = sizeof(Set::words) / sizeof(uint32_t);
  static constexpr uint32_t bit_count = word_count * 32;

  static bool in_range(uint32_t bit) { return bit < bit_count; }
  // Bit 70 lies in word 70 / 32 = 2 under the mask 1 << 6. This checks no range, so callers test
  // in_range before indexing words.
  static uint32_t mask(uint32_t bit) { return 1u << (bit % 32); }

  static bool equal(const Set& a, const Set& b) {
    for (uint32_t i = 0; i < word_count; ++i) {
      if (a.words[i] != b.words[i]) return false;
    }
    return true;
  }
  static uint8_t test(const Set& set, uint32_t bit) {
    // The range test comes first so that words is not read past its end; the result is 0 or 1, not
    // the masked word.
    return in_range(bit) && (set.words[bit / 32] & mask(bit)) != 0 ? 1 : 0;
  }
  static void set_bit(Set& set, uint32_t bit) {
    if (in_range(bit)) set.words[bit / 32] |= mask(bit);
  }
  static void clear_bit(Set& set, uint32_t bit) {
    if (in_range(bit)) set.words[bit / 32] &= ~mask(bit);
  }
  // Each bit of the words belongs to the set, so no spare bits need masking off: an empty 128-bit
  // set becomes one with all 128 set.
  static void invert(Set& set) {
    for (uint32_t& word : set.words) word = ~word;
  }
  static void or_with(Set& set, const Set& other) {
    for (uint32_t i = 0; i < word_count; ++i) set.words[i] |= other.words[i];
  }
  static void and_with(Set& set, const Set& other) {
    for (uint32_t i = 0; i < word_count; ++i) set.words[i] &= other.words[i];
  }
  // The lowest bit at or above `from` whose value is `wanted`.
  static int32_t find_next(const Set& set, uint32_t from, bool wanted) {
    if (!in_range(from)) return -1;
    for (uint32_t i = from / 32; i < word_count; ++i) {
      // A search for a clear bit becomes a search for a set bit in the complement, so one loop
      // serves both.
      uint32_t word = wanted ? set.words[i] : ~set.words[i];
      // Only the first word has bits below the start to discard: from 37 begins in word 1 and
      // drops its bits 0 to 4.
      if (i == from / 32) word &= ~0u << (from % 32);
      // The word must be nonzero here, as countr_zero of 0 is 32 and would name a bit of the next
      // word. With bits 3 and 40 set and from 4, word 0 is masked to 0 and word 1 gives 32 + 8 =
      // 40.
      if (word != 0) return static_cast<int32_t>(i * 32 + std::countr_zero(word));
    }
    return -1;
  }
  static uint32_t count(const Set& set) {
    uint32_t total = 0;
    for (uint32_t word : set.words) total += static_cast<uint32_t>(std::popcount(word));
    return total;
  }
  static void set_range(Set& set, uint32_t last, uint32_t first) {
    if (!in_range(first)) return;
    // The in_range test ends the loop at the set's size, before bit could wrap, so a last of
    // 0xFFFFFFFF fills up to the end. A last below first sets nothing.
    for (uint32_t bit = first; bit <= last && in_range(bit); ++bit) set_bit(set, bit);
  }
  static void from_words(Set& set, const uint32_t* words, uint32_t count) {
    for (uint32_t i = 0; i < word_count; ++i) {
      // count is in words, not bits. Words beyond it become 0 and extra input is ignored: two
      // words given to a 128-bit set fill bits 0 to 63 and clear the rest. A null words clears the
      // whole set.
      set.words[i] = (words != nullptr && i < count) ? words[i] : 0;
    }
  }
};

using B128 = BitOps<ZvBitset128>;
using B256 = BitOps<ZvBitset256>;

}  // namespace

bool Zvutil_Bitset128_Equal(const ZvBitset128* a, const ZvBitset128* b) { return B128::equal(*a, *b); }
bool Zvutil_Bitset128_NotEqual(const ZvBitset128* a, const ZvBitset128* b) { return !B128::equal(*a, *b); }
uint8_t Zvutil_Bitset128_Test(const ZvBitset128* set, uint32_t bit) { return B128::test(*set, bit); }
ZvBitset128 Zvutil_Bitset128_Empty() { return ZvBitset128{}; }
void Zvutil_Bitset128_ClearAll(ZvBitset128* set) { *set = ZvBitset128{}; }
void Zvutil_Bitset128_SetBit(ZvBitset128* set, uint32_t bit) { B128::set_bit(*set, bit); }
void Zvutil_Bitset128_ClearBit(ZvBitset128* set, uint32_t bit) { B128::clear_bit(*set, bit); }
// Changes a copy and leaves the source alone; a bit past 127 returns an equal copy.
ZvBitset128 Zvutil_Bitset128_WithBit(const ZvBitset128* set, uint32_t bit) {
  ZvBitset128 copy = *set;
  B128::set_bit(copy, bit);
  return copy;
}
ZvBitset128 Zvutil_Bitset128_WithoutBit(const ZvBitset128* set, uint32_t bit) {
  ZvBitset128 copy = *set;
  B128::clear_bit(copy, bit);
  return copy;
}
void Zvutil_Bitset128_Invert(ZvBitset128* set) { B128::invert(*set); }
ZvBitset128 Zvutil_Bitset128_Inverted(const ZvBitset128* set) {
  ZvBitset128 copy = *set;
  B128::invert(copy);
  return copy;
}
void Zvutil_Bitset128_Or(ZvBitset128* set, const ZvBitset128* other) { B128::or_with(*set, *other); }
ZvBitset128 Zvutil_Bitset128_OrOf(const ZvBitset128* a, const ZvBitset128* b) {
  ZvBitset128 copy = *a;
  B128::or_with(copy, *b);
  return copy;
}
void Zvutil_Bitset128_And(ZvBitset128* set, const ZvBitset128* other) { B128::and_with(*set, *other); }
ZvBitset128 Zvutil_Bitset128_AndOf(const ZvBitset128* a, const ZvBitset128* b) {
  ZvBitset128 copy = *a;
  B128::and_with(copy, *b);
  return copy;
}
// To walk the set bits, pass the last result plus 1 after checking it is not -1; a start of 128
// gives -1 and ends the walk.
int32_t Zvutil_Bitset128_FindNextSet(const ZvBitset128* set, uint32_t from) {
  return B128::find_next(*set, from, true);
}
int32_t Zvutil_Bitset128_FindNextClear(const ZvBitset128* set, uint32_t from) {
  return B128::find_next(*set, from, false);
}
uint32_t Zvutil_Bitset128_Count(const ZvBitset128* set) { return B128::count(*set); }
void Zvutil_Bitset128_SetRange(ZvBitset128* set, uint32_t last, uint32_t first) {
  B128::set_range(*set, last, first);
}
void Zvutil_Bitset128_FromWords(ZvBitset128* set, const uint32_t* words, uint32_t count) {
  B128::from_words(*set, words, count);
}

bool Zvutil_Bitset256_Equal(const ZvBitset256* a, const ZvBitset256* b) { return B256::equal(*a, *b); }
bool Zvutil_Bitset256_NotEqual(const ZvBitset256* a, const ZvBitset256* b) { return !B256::equal(*a, *b); }
uint8_t Zvutil_Bitset256_Test(const ZvBitset256* set, uint32_t bit) { return B256::test(*set, bit); }
ZvBitset256 Zvutil_Bitset256_Empty() { return ZvBitset256{}; }
void Zvutil_Bitset256_ClearAll(ZvBitset256* set) { *set = ZvBitset256{}; }
void Zvutil_Bitset256_SetBit(ZvBitset256* set, uint32_t bit) { B256::set_bit(*set, bit); }
void Zvutil_Bitset256_ClearBit(ZvBitset256* set, uint32_t bit) { B256::clear_bit(*set, bit); }
ZvBitset256 Zvutil_Bitset256_WithBit(const ZvBitset256* set, uint32_t bit) {
  ZvBitset256 copy = *set;
  B256::set_bit(copy, bit);
  return copy;
}
ZvBitset256 Zvutil_Bitset256_WithoutBit(const ZvBitset256* set, uint32_t bit) {
  ZvBitset256 copy = *set;
  B256::clear_bit(copy, bit);
  return copy;
}
void Zvutil_Bitset256_Invert(ZvBitset256* set) { B256::invert(*set); }
ZvBitset256 Zvutil_Bitset256_Inverted(const ZvBitset256* set) {
  ZvBitset256 copy = *set;
  B256::invert(copy);
  return copy;
}
void Zvutil_Bitset256_Or(ZvBitset256* set, const ZvBitset256* other) { B256::or_with(*set, *other); }
ZvBitset256 Zvutil_Bitset256_OrOf(const ZvBitset256* a, const ZvBitset256* b) {
  ZvBitset256 copy = *a;
  B256::or_with(copy, *b);
  return copy;
}
void Zvutil_Bitset256_And(ZvBitset256* set, const ZvBitset256* other) { B256::and_with(*set, *other); }
ZvBitset256 Zvutil_Bitset256_AndOf(const ZvBitset256* a, const ZvBitset256* b) {
  ZvBitset256 copy = *a;
  B256::and_with(copy, *b);
  return copy;
}
int32_t Zvutil_Bitset256_FindNextSet(const ZvBitset256* set, uint32_t from) {
  return B256::find_next(*set, from, true);
}
int32_t Zvutil_Bitset256_FindNextClear(const ZvBitset256* set, uint32_t from) {
  return B256::find_next(*set, from, false);
}
// The result runs from 0 to 256, so a full set's count does not fit in a uint8_t.
uint32_t Zvutil_Bitset256_Count(const ZvBitset256* set) { return B256::count(*set); }
void Zvutil_Bitset256_SetRange(ZvBitset256* set, uint32_t last, uint32_t first) {
  B256::set_range(*set, last, first);
}
void Zvutil_Bitset256_FromWords(ZvBitset256* set, const uint32_t* words, uint32_t count) {
  B256::from_words(*set, words, count);
}
