/*
 * Checks fixed-size bit sets of 128 and 256 bits stored as arrays of 32-bit words, lowest word
 * first. Sets are built through the public operations and then judged by their raw words, their
 * bit counts and searches from a given bit. Bit numbers past the end are a recurring case: they
 * are expected to be ignored, clipped or answered with -1 rather than reach memory outside the
 * words.
 */
#include "base/util/bitset.h"

#include <gtest/gtest.h>

namespace {

TEST(Bitset128, BitNumbersMapToWordsAndOutOfRangeBitsAreIgnored) {
  ZvBitset128 set = Zvutil_Bitset128_Empty();
  Zvutil_Bitset128_SetBit(&set, 0);
  // Bit n lives in word n / 32 at position n % 32, so 33 is bit 1 of word 1, value 0x2, and 127 is
  // the top bit of word 3.
  Zvutil_Bitset128_SetBit(&set, 33);
  Zvutil_Bitset128_SetBit(&set, 127);
  Zvutil_Bitset128_SetBit(&set, 128);  // ignored
  EXPECT_EQ(set.words[0], 0x1u);
  EXPECT_EQ(set.words[1], 0x2u);
  EXPECT_EQ(set.words[2], 0u);
  EXPECT_EQ(set.words[3], 0x80000000u);
  EXPECT_EQ(Zvutil_Bitset128_Test(&set, 127), 1);
  EXPECT_EQ(Zvutil_Bitset128_Test(&set, 128), 0);
  EXPECT_EQ(Zvutil_Bitset128_Count(&set), 3u);
  Zvutil_Bitset128_ClearBit(&set, 33);
  Zvutil_Bitset128_ClearBit(&set, 500);
  EXPECT_EQ(Zvutil_Bitset128_Count(&set), 2u);
  Zvutil_Bitset128_ClearAll(&set);
  EXPECT_EQ(Zvutil_Bitset128_Count(&set), 0u);
}

TEST(Bitset128, FindNextSetAndClear) {
  ZvBitset128 set = Zvutil_Bitset128_Empty();
  Zvutil_Bitset128_SetBit(&set, 5);
  Zvutil_Bitset128_SetBit(&set, 70);
  struct Case {
    uint32_t from;
    int32_t next_set;
    int32_t next_clear;
  };
  // Both searches include the starting bit: from 5, the next set bit is 5 itself and the next
  // clear one is 6. From 71 no set bit follows, hence -1, and a start of 128 or more finds neither
  // kind.
  const Case cases[] = {{0, 5, 0},    {5, 5, 6},     {6, 70, 6},    {70, 70, 71},
                        {71, -1, 71}, {127, -1, 127}, {128, -1, -1}, {1000, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(Zvutil_Bitset128_FindNextSet(&set, c.from), c.next_set);
    EXPECT_EQ(Zvutil_Bitset128_FindNextClear(&set, c.from), c.next_clear);
  }
  // Holds the complement of the two-bit set, so its count is 128 - 2 = 126; the truly full set is
  // the inverted empty one below.
  const ZvBitset128 full = Zvutil_Bitset128_Inverted(&set);
  ZvBitset128 all = Zvutil_Bitset128_Empty();
  Zvutil_Bitset128_Invert(&all);
  EXPECT_EQ(Zvutil_Bitset128_FindNextClear(&all, 0), -1);
  EXPECT_EQ(Zvutil_Bitset128_Count(&all), 128u);
  EXPECT_EQ(Zvutil_Bitset128_Count(&full), 126u);
}

TEST(Bitset128, SetRangeTakesTheLastBitFirst) {
  struct Case {
    uint32_t last;
    uint32_t first;
    int32_t lowest;
    uint32_t count;
  };
  // Both ends belong to the range, so 10 down to 8 is three bits. A last bit of 130 is clipped to
  // 127, leaving 126 and 127. A first bit above the last, as in 3 and 200 or 2 and 4, sets
  // nothing.
  const Case cases[] = {{10, 8, 8, 3}, {130, 126, 126, 2}, {3, 200, -1, 0}, {4, 4, 4, 1}, {2, 4, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.last << ", " << c.first);
    ZvBitset128 set = Zvutil_Bitset128_Empty();
    Zvutil_Bitset128_SetRange(&set, c.last, c.first);
    EXPECT_EQ(Zvutil_Bitset128_FindNextSet(&set, 0), c.lowest);
    EXPECT_EQ(Zvutil_Bitset128_Count(&set), c.count);
  }
}

TEST(Bitset128, CopiesCombineWithoutChangingTheirArguments) {
  // 0xF0 gives bits 4 to 7 and the second word gives bit 32, five bits in all. The set c below
  // shares only bit 4 with them, so the intersection has 1 bit and the union 5 + 2 - 1 = 6.
  const uint32_t words[] = {0xF0, 0x1};
  ZvBitset128 a{};
  Zvutil_Bitset128_FromWords(&a, words, 2);
  const ZvBitset128 b = Zvutil_Bitset128_WithBit(&a, 100);
  EXPECT_EQ(Zvutil_Bitset128_Test(&a, 100), 0);
  EXPECT_TRUE(Zvutil_Bitset128_NotEqual(&a, &b));
  EXPECT_TRUE(Zvutil_Bitset128_Equal(&a, &a));
  const ZvBitset128 without = Zvutil_Bitset128_WithoutBit(&b, 100);
  EXPECT_TRUE(Zvutil_Bitset128_Equal(&without, &a));

  ZvBitset128 c = Zvutil_Bitset128_Empty();
  Zvutil_Bitset128_SetBit(&c, 4);
  Zvutil_Bitset128_SetBit(&c, 64);
  const ZvBitset128 both = Zvutil_Bitset128_AndOf(&a, &c);
  EXPECT_EQ(Zvutil_Bitset128_Count(&both), 1u);
  const ZvBitset128 either = Zvutil_Bitset128_OrOf(&a, &c);
  EXPECT_EQ(Zvutil_Bitset128_Count(&either), 6u);
  Zvutil_Bitset128_And(&c, &a);
  EXPECT_TRUE(Zvutil_Bitset128_Equal(&c, &both));
  // c has shrunk to the intersection, which is contained in the union, so the in-place OR must
  // yield exactly the union.
  Zvutil_Bitset128_Or(&c, &either);
  EXPECT_TRUE(Zvutil_Bitset128_Equal(&c, &either));

  const uint32_t many[] = {1, 2, 3, 4, 5, 6};
  Zvutil_Bitset128_FromWords(&a, many, 6);
  EXPECT_EQ(a.words[3], 4u) << "words beyond the set are not read";
  Zvutil_Bitset128_FromWords(&a, many, 1);
  EXPECT_EQ(a.words[1], 0u) << "words not given are cleared";
}

TEST(Bitset256, SameOperationsOverTwoHundredFiftySixBits) {
  ZvBitset256 set = Zvutil_Bitset256_Empty();
  Zvutil_Bitset256_SetBit(&set, 255);
  Zvutil_Bitset256_SetBit(&set, 256);
  EXPECT_EQ(set.words[7], 0x80000000u);
  EXPECT_EQ(Zvutil_Bitset256_Test(&set, 255), 1);
  EXPECT_EQ(Zvutil_Bitset256_Test(&set, 256), 0);
  EXPECT_EQ(Zvutil_Bitset256_FindNextSet(&set, 130), 255);
  EXPECT_EQ(Zvutil_Bitset256_FindNextSet(&set, 256), -1);
  // The last bit is clipped to 255, so bits 250 to 255 are set. Bit 255 was set before and is
  // counted once, which gives 6.
  Zvutil_Bitset256_SetRange(&set, 300, 250);
  EXPECT_EQ(Zvutil_Bitset256_Count(&set), 6u);
  const ZvBitset256 inverted = Zvutil_Bitset256_Inverted(&set);
  EXPECT_EQ(Zvutil_Bitset256_FindNextClear(&inverted, 0), 250);
  EXPECT_EQ(Zvutil_Bitset256_Count(&inverted), 250u);
}

}  // namespace
