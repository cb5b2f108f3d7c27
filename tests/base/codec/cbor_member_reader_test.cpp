/*
 * Tests a reader that finds one member of a top-level CBOR map and copies it into the caller's
 * buffer, scalars as text and containers as their raw bytes. The tables write messages in hex and
 * pass them through get_member, which returns the status with the copied value. In these cases -1
 * means an unusable or too small buffer, -3 an index past the value's end, -4 a member that was
 * not found and -5 a message the reader rejects.
 */
#include "base/codec/cbor_member_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/base/smo_test_util.h"

namespace {

using zv::test::from_hex;
using zv::test::to_hex;

struct Read {
  int32_t status;
  std::string value;
};

Read get_member(const std::vector<uint8_t>& message, const char* key, int32_t index,
                uint32_t size = 64) {
  // Exactly sized, so an over-read shows under the address sanitizer.
  std::unique_ptr<char[]> exact(new char[message.size() + 1]);
  // An empty vector may give a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (!message.empty()) std::memcpy(exact.get(), message.data(), message.size());
  // The filler makes the terminator check below meaningful: a zero at buffer[length] must have
  // been written by the reader.
  std::vector<char> buffer(size, '#');
  uint32_t length = 12345;
  const int32_t status =
      Zvutil_Cbor_GetMember(exact.get(), static_cast<uint32_t>(message.size()), key, index,
                            buffer.data(), size, &length);
  if (status != 0) return {status, ""};
  EXPECT_EQ(buffer[length], '\0');
  return {status, std::string(buffer.data(), length)};
}

TEST(CborMemberReader, ScalarsReadAsText) {
  struct Case {
    const char* value_hex;  // the value of member "k"
    const char* text;
  };
  // Negative integers are stored as -1 - n, so 3863 with n = 0x63 = 99 reads as -100. Both float
  // widths print with six decimals.
  const Case cases[] = {
      {"1819", "25"},
      {"3863", "-100"},
      {"fb3ff8000000000000", "1.500000"},
      {"fa3fc00000", "1.500000"},
      {"fbc010666666666666", "-4.100000"},
      {"f4", "false"},
      {"f5", "true"},
      {"f6", "null"},
      {"f7", "undefined"},
      {"6449455446", "IETF"},
      {"60", ""},
      {"43616263", "abc"},  // a byte string gives its bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value_hex);
    const Read read = get_member(from_hex(std::string("a1616b") + c.value_hex), "k", 0);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.value, c.text);
  }
  // "%f" of a huge double keeps at most 127 characters.
  const Read huge = get_member(from_hex("a1616bfb7e37e43c8800759c"), "k", 0, 512);
  EXPECT_EQ(huge.value.size(), 127u);
  EXPECT_EQ(huge.value.substr(0, 5), "10000");
}

TEST(CborMemberReader, MembersOfTheTopLevelMapOnly) {
  // {"params":{"id":1},"id":2,"list":[10,[20,23],{"z":1}],"empty":{}}
  const std::vector<uint8_t> message = from_hex(
      "a4" "66706172616d73" "a1626964" "01" "626964" "02" "646c697374" "830a821417" "a1617a01"
      "65656d707479" "a0");
  struct Case {
    const char* key;
    int32_t index;
    int32_t status;
    std::string value_hex;  // containers come back as their bytes
  };
  // Index -1 asks for the whole value. On an array, 0 and up pick an element; a map counts as a
  // single element, so params gives itself at 0 and fails at 1. The nested id and z must not be
  // found, and a null key selects the whole message.
  const Case cases[] = {
      {"id", 0, 0, "32"},  // the text "2"
      {"params", -1, 0, "a162696401"},
      {"params", 0, 0, "a162696401"},
      {"params", 1, -3, ""},
      {"list", -1, 0, "830a821417a1617a01"},
      {"list", 0, 0, "3130"},  // "10"
      {"list", 1, 0, "821417"},
      {"list", 2, 0, "a1617a01"},
      {"list", 3, -3, ""},
      {"empty", -1, 0, "a0"},
      {"z", 0, -4, ""},
      {"missing", 0, -4, ""},
      {nullptr, -1, 0, to_hex(message)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.key ? c.key : "(null)") << " " << c.index);
    const Read read = get_member(message, c.key, c.index);
    EXPECT_EQ(read.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(to_hex(std::vector<uint8_t>(read.value.begin(), read.value.end())), c.value_hex);
    }
  }
}

TEST(CborMemberReader, FailuresTable) {
  struct Case {
    const char* name;
    std::string hex;
    const char* key;
    int32_t status;
  };
  // The top-level map and then arrays: nine containers in all, and eight.
  const std::string nine_deep = "a1616b" + std::string("81818181818181") + "8101";
  // The map is level one and each 81 opens a one-element array: seven arrays make eight levels
  // here, eight make nine above.
  const std::string eight_deep = "a1616b" + std::string("818181818181") + "8101";
  // The reader returns as soon as it has its member, so j succeeds although the value after it is
  // nested too deeply.
  const Case cases[] = {
      {"nine levels", nine_deep, "k", -5},
      {"eight levels", eight_deep, "k", 0},
      {"nine levels after the member", "a2616a01616b" + std::string("818181818181818181") + "01",
       "j", 0},
      {"not a map", "83010203", "k", -4},
      {"empty", "", "k", -4},
      {"indefinite", "bf616b01ff", "k", -5},
      {"tag", "c0", "k", -5},
      {"key without value", "a1616b", "k", -5},
      {"cut inside a value", "a2616a8201", "k", -4},
      {"cut map value", "a2616aa1617a", "k", -5},
      {"text past the end", "a1616b6561", "k", -5},
      {"too large", "a1616b7818" + std::string(48, '6') + "61", "k", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sixteen bytes hold the eight-byte result of the eight-level case but not the 24-byte text of
    // the last one.
    EXPECT_EQ(get_member(from_hex(c.hex), c.key, 0, 16).status, c.status);
  }
  char buffer[4];
  const char message[] = "\xa1\x61\x6b\x01";
  EXPECT_EQ(Zvutil_Cbor_GetMember(message, 4, "k", 0, nullptr, 4, nullptr), -1);
  EXPECT_EQ(Zvutil_Cbor_GetMember(message, 4, "k", 0, buffer, 0, nullptr), -1);
  // The size counts the terminator: "1" needs two bytes, so 2 succeeds and 1 fails. The length
  // pointer may be null.
  EXPECT_EQ(Zvutil_Cbor_GetMember(message, 4, "k", 0, buffer, 2, nullptr), 0);
  EXPECT_STREQ(buffer, "1");
  EXPECT_EQ(Zvutil_Cbor_GetMember(message, 4, "k", 0, buffer, 1, nullptr), -1);
}

}  // namespace
