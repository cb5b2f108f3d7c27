/*
 * Checks UUID parsing, formatting and comparison, and the mapping between a 32-bit short id and a
 * full UUID. One constant serves both as the expected result of parsing and as the non-zero start
 * value that a failed parse must clear. Parsing returns 1 for success and 0 for failure, unlike
 * the status code of the short id call.
 */
#include "base/util/uuid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr ZvUuid s_expected{{0x0a, 0x0b, 0x0c, 0x0d, 0x1e, 0x2f, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x8f,
                             0x9a, 0x0b, 0x1c, 0x2d}};

TEST(Uuid, EquivalentTextsParseToTheSameBytesAndFormatBack) {
  // Only the 32 hex digits count: hyphens may stand anywhere and case does not matter. Formatting
  // gives one lower-case form.
  const char* texts[] = {
      "0a0b0c0d-1e2f-3a4b-5c6d-7e8f9a0b1c2d",
      "0a0b0c0d1e2f3a4b5c6d7e8f9a0b1c2d",
      "0A0B0C0D-1E2F-3A4B-5C6D-7E8F9A0B1C2D",
      "-0a0b-0c0d1e2f3a4b5c6d7e8f9a0b1c2d--",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ZvUuid uuid{};
    ASSERT_EQ(Zvutil_Uuid_FromString(text, &uuid), 1);
    EXPECT_TRUE(Zvutil_Uuid_Equal(&uuid, &s_expected));
    char round[kzv_uuid_text_size];
    Zvutil_Uuid_ToString(&uuid, round);
    EXPECT_STREQ(round, "0a0b0c0d-1e2f-3a4b-5c6d-7e8f9a0b1c2d");
  }
}

TEST(Uuid, MalformedTextsFailAndLeaveAZeroUuid) {
  const char* texts[] = {
      "0a0b0c0d1e2f3a4b5c6d7e8f9a0b1c2",    // 31 digits
      "0a0b0c0d1e2f3a4b5c6d7e8f9a0b1c2d0",  // 33 digits
      "0a0b0c0d-1e2f-3a4b-5c6d-7e8f9a0b1c2g",
      "0a0b0c0d 1e2f3a4b5c6d7e8f9a0b1c2d",
      "",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Starts non-zero, so a zero UUID afterwards shows that the failed call cleared it.
    ZvUuid uuid = s_expected;
    EXPECT_EQ(Zvutil_Uuid_FromString(text, &uuid), 0);
    EXPECT_TRUE(Zvutil_Uuid_IsNull(&uuid));
  }
  ZvUuid uuid = s_expected;
  EXPECT_EQ(Zvutil_Uuid_FromString(nullptr, &uuid), 0);
  EXPECT_TRUE(Zvutil_Uuid_IsNull(&uuid));
  EXPECT_EQ(Zvutil_Uuid_FromString("0a0b0c0d1e2f3a4b5c6d7e8f9a0b1c2d", nullptr), 0);
}

TEST(Uuid, ShortIdMapsOntoTheBaseUuidAndBack) {
  ZvUuid uuid{};
  // The id's high byte comes first, 0x0A as "0a"; the remaining twelve bytes are the fixed base.
  Zvutil_Uuid_FromShortId(0x0A0B0C0D, &uuid);
  char text[kzv_uuid_text_size];
  Zvutil_Uuid_ToString(&uuid, text);
  EXPECT_STREQ(text, "0a0b0c0d-0000-4000-8000-000000d4e9a2");
  uint32_t short_id = 0;
  // kzv_ok does not prove that a UUID came from a short id: s_expected is not on the base and
  // converts too.
  EXPECT_EQ(Zvutil_Uuid_GlobalToShort(&uuid, &short_id), kzv_ok);
  EXPECT_EQ(short_id, 0x0A0B0C0Du);
  // Only the first four bytes count.
  EXPECT_EQ(Zvutil_Uuid_GlobalToShort(&s_expected, &short_id), kzv_ok);
  EXPECT_EQ(short_id, 0x0A0B0C0Du);
}

TEST(Uuid, NullAndZeroHandling) {
  const ZvUuid zero{};
  EXPECT_FALSE(Zvutil_Uuid_Equal(&zero, nullptr));
  EXPECT_FALSE(Zvutil_Uuid_Equal(nullptr, &zero));
  EXPECT_TRUE(Zvutil_Uuid_Equal(&zero, &zero));
  // A null pointer counts as the null UUID here, yet Equal does not match it with one.
  EXPECT_TRUE(Zvutil_Uuid_IsNull(nullptr));
  EXPECT_TRUE(Zvutil_Uuid_IsNull(&zero));
  EXPECT_FALSE(Zvutil_Uuid_IsSet(&zero));
  EXPECT_TRUE(Zvutil_Uuid_IsSet(&s_expected));
  char text[kzv_uuid_text_size];
  Zvutil_Uuid_ToString(nullptr, text);
  EXPECT_STREQ(text, "(NULL PTR)");
  Zvutil_Uuid_ToString(&zero, nullptr);  // must not crash
}

}  // namespace
