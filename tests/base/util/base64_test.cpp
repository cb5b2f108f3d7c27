#include "base/util/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string decode(std::string text) {
  text.push_back('\0');
  const size_t n = Zvutil_Base64_DecodeInPlace(text.data(), text.size() - 1);
  return text.substr(0, n);
}

TEST(Base64, DecodesRfc4648Vectors) {
  struct Case {
    const char* encoded;
    const char* decoded;
  };
  const Case cases[] = {
      {"", ""},         {"Zg==", "f"},         {"Zm8=", "fo"},         {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
      {"TWFu", "Man"},  {"TWE=", "Ma"},        {"TQ==", "M"},          {"+/+/", "\xfb\xff\xbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(decode(c.encoded), c.decoded);
  }
}

TEST(Base64, InvalidTextDecodesToNothing) {
  const char* texts[] = {"TQ==TWFu", "TW=", "TW*u", "T===", "=QQQ", "TQ=u", "TWFuT"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string buffer = text;
    buffer.push_back('\0');
    EXPECT_EQ(Zvutil_Base64_DecodeInPlace(buffer.data(), std::strlen(text)), 0u);
  }
}

TEST(Base64, DecodingNeverReadsPastTheGivenLength) {
  // Exactly six bytes, no terminator: a decoder that runs past the length reads out of bounds
  // (the sanitizer build reports it) and a length that is not a multiple of four decodes
  // nothing.
  std::unique_ptr<char[]> text(new char[6]);
  std::memcpy(text.get(), "TWFuTW", 6);
  EXPECT_EQ(Zvutil_Base64_DecodeInPlace(text.get(), 6), 0u);
  std::memcpy(text.get(), "TWFuTW", 6);
  EXPECT_EQ(Zvutil_Base64_DecodeInPlace(text.get(), 4), 3u);
  EXPECT_EQ(std::string(text.get(), 3), "Man");
}

TEST(Base64, EncodeAppendWritesAtThePosition) {
  char buffer[32] = "prefix:";
  size_t written = 99;
  const auto* data = reinterpret_cast<const uint8_t*>("foobar");
  ASSERT_EQ(Zvutil_Base64_EncodeAppend(buffer, sizeof buffer, 7, &written, data, 6), 0);
  EXPECT_EQ(written, 8u);
  EXPECT_STREQ(buffer, "prefix:Zm9vYmFy");
}

TEST(Base64, EncodeAppendCompletesAPaddedGroup) {
  // "Zg==" holds "f"; appending "oobar" rewrites it as "Zm9v" and goes on with "YmFy".
  char buffer[32] = "Zg==";
  size_t written = 0;
  ASSERT_EQ(Zvutil_Base64_EncodeAppend(buffer, sizeof buffer, 4, &written,
                                       reinterpret_cast<const uint8_t*>("oobar"), 5),
            0);
  EXPECT_STREQ(buffer, "Zm9vYmFy");
  EXPECT_EQ(written, 4u);

  // Data shorter than the group lacks: the group stays padded.
  char short_buffer[16] = "Zg==";
  ASSERT_EQ(Zvutil_Base64_EncodeAppend(short_buffer, sizeof short_buffer, 4, &written,
                                       reinterpret_cast<const uint8_t*>("o"), 1),
            0);
  EXPECT_STREQ(short_buffer, "Zm8=");
  EXPECT_EQ(written, 0u);
}

TEST(Base64, EncodeAppendRefusesWhenTheRoomIsTooSmall) {
  char buffer[8] = "ab";
  size_t written = 7;
  EXPECT_EQ(Zvutil_Base64_EncodeAppend(buffer, sizeof buffer, 2, &written,
                                       reinterpret_cast<const uint8_t*>("foobar"), 6),
            kzv_base64_buffer_too_small);
  EXPECT_EQ(written, 0u);
  EXPECT_STREQ(buffer, "ab");
}

TEST(Base64, EncodeAppendThatCannotFinishLeavesAPaddedGroupAsItWas) {
  // "Zm8=" holds "fo". Completing it with "o" leaves "barxy", whose eight characters and the
  // encoder's terminator need nine bytes of room; eight are refused before anything changes,
  // so a caller that retries with more room does not see "o" twice.
  struct Case {
    size_t size;
    int status;
    const char* text;
    size_t written;
  };
  const Case cases[] = {
      {12, kzv_base64_buffer_too_small, "Zm8=", 0},
      {13, 0, "Zm9vYmFyeHk=", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[16] = "Zm8=";
    size_t written = 99;
    EXPECT_EQ(Zvutil_Base64_EncodeAppend(buffer, c.size, 4, &written,
                                         reinterpret_cast<const uint8_t*>("obarxy"), 6),
              c.status);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(written, c.written);
  }
}

}  // namespace
