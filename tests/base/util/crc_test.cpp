/*
 * Checks a 16-bit and a 32-bit CRC against known values and shows that feeding data in pieces
 * gives the same result as feeding it at once. The 16-bit state is kept by the caller as two
 * separate bytes, which must be initialised before the first update. The 32-bit function returns
 * its register, and the caller hands it back to go on.
 */
#include "base/util/crc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const uint8_t s_digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Crc16, XmodemCheckValueInOneAndSeveralUpdates) {
  // Start values other than zero show that Init really overwrites both bytes.
  uint8_t high = 0xAA;
  uint8_t low = 0x55;
  Zvutil_Crc16_Init(&high, &low);
  EXPECT_EQ(Zvutil_Crc16_Value(high, low), 0);
  Zvutil_Crc16_Update(&high, &low, s_digits, 0, sizeof s_digits);
  EXPECT_EQ(Zvutil_Crc16_Value(high, low), 0x31C3);

  Zvutil_Crc16_Init(&high, &low);
  Zvutil_Crc16_Update(&high, &low, s_digits, 0, 4);
  // The arguments after the data are an offset and a length, so this continues with the five
  // digits from index 4.
  Zvutil_Crc16_Update(&high, &low, s_digits, 4, 5);
  EXPECT_EQ(Zvutil_Crc16_Value(high, low), 0x31C3);
}

TEST(Crc16, PublishedXmodemValues) {
  struct Case {
    const char* text;
    uint16_t crc;
  };
  const Case cases[] = {{"", 0x0000}, {"A", 0x58E5}, {"abc", 0x9DD6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t high = 0;
    uint8_t low = 0;
    Zvutil_Crc16_Init(&high, &low);
    Zvutil_Crc16_Update(&high, &low, reinterpret_cast<const uint8_t*>(c.text), 0,
                        static_cast<uint32_t>(std::strlen(c.text)));
    EXPECT_EQ(Zvutil_Crc16_Value(high, low), c.crc);
  }
}

// Bit-at-a-time reference for the table-driven CRC-32: polynomial 0x04C11DB7, MSB first.
uint32_t reference_crc32(const uint8_t* data, size_t length, uint32_t reg) {
  for (size_t i = 0; i < length; ++i) {
    // The byte enters at the top of the register because bits are consumed from the most
    // significant end; the eight shifts below then push it out.
    reg ^= uint32_t{data[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
  }
  return reg;
}

TEST(Crc32, KnownValuesAndContinuation) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(Zvutil_Crc32(0, 3, abc, false), 0xAD13F0CAu);
  // The start value is the register after four 0xFF bytes, so the empty input gives it back.
  EXPECT_EQ(Zvutil_Crc32(0, 0, abc, false), 0xC704DD7Bu);
  EXPECT_EQ(Zvutil_Crc32(0, sizeof s_digits, s_digits, false),
            reference_crc32(s_digits, sizeof s_digits, 0xC704DD7Bu));
  EXPECT_EQ(Zvutil_Crc32(0, sizeof s_digits, s_digits, false), 0x373C5870u);

  const uint32_t first = Zvutil_Crc32(0, 4, s_digits, false);
  // With true as the last argument, the first one is taken as the register to continue from.
  EXPECT_EQ(Zvutil_Crc32(first, 5, s_digits + 4, true),
            Zvutil_Crc32(0, sizeof s_digits, s_digits, false));
}

}  // namespace
