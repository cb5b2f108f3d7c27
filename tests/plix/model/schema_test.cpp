/*
 * Checks the layout the schema gives to element kinds: record size, starting values, and the
 * position and value type at which an attribute is found. Records are plain byte vectors without a
 * store and are read back at literal offsets, so a layout change shows up as a failed comparison.
 * Lookups take the record itself, and a missing attribute gives 0 from find_descriptor but
 * 0x80000000 from get_attribute_offset.
 */
#include "plix/model/schema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plix/model/byte_order.h"

namespace {

using namespace zv::plix;

// The 0x55 fill exposes bytes that initialization forgets, which would otherwise read as a proper
// zero. Type code and sizes go into the header first because init_element_record is given nothing
// but the pointer.
std::vector<uint8_t> new_record(uint32_t type_code) {
  std::vector<uint8_t> record(element_record_size(type_code), 0x55);
  store_u32(record.data(), type_code);
  store_u32(record.data() + 4, 0x80000000u);
  store_u32(record.data() + 8, static_cast<uint32_t>(record.size()));
  store_u16(record.data() + 12, static_cast<uint16_t>(record.size()));
  EXPECT_EQ(init_element_record(record.data()), 0);
  return record;
}

TEST(Schema, NewRectHasUnsetLengthsAndAnEmptyBitmap) {
  const std::vector<uint8_t> rect = new_record(0x23413);
  ASSERT_EQ(rect.size(), 80u);
  for (uint32_t at : {48u, 52u, 56u, 60u, 64u, 68u}) EXPECT_EQ(load_u32(rect.data() + at), 0x80000000u);
  for (uint32_t at : {47u, 72u, 73u, 74u}) EXPECT_EQ(rect[at], 0);
  EXPECT_EQ(load_u32(rect.data() + 40), 0x80000000u);  // fill unset
  EXPECT_EQ(load_u16(rect.data() + 14), 0);            // no id
  EXPECT_EQ(load_u32(rect.data() + 4), 0x80000000u);   // header kept
}

TEST(Schema, DescriptorsOfGroupAndOwnAttributes) {
  const std::vector<uint8_t> text = new_record(0x2F419);
  const uint32_t fill = find_descriptor(text.data(), 23);
  EXPECT_EQ(descriptor_position(fill), 40u);
  EXPECT_EQ(descriptor_type(fill), vt_color);
  const std::vector<uint8_t> defs = new_record(0x0140A);
  EXPECT_EQ(find_descriptor(defs.data(), 23), 0u);
  uint32_t type = 0;
  EXPECT_EQ(get_attribute_offset(text.data(), lookup_attribute_code("x", 1), &type), 60u);
  EXPECT_EQ(type, uint32_t{vt_length} << 8);
  EXPECT_EQ(get_attribute_offset(defs.data(), lookup_attribute_code("x", 1), &type), 0x80000000u);
  // A text element starts with capacity 1, length 0 and a never-set buffer.
  EXPECT_EQ(load_u16(text.data() + 82), 1);
  EXPECT_EQ(load_u16(text.data() + 84), 0);
  EXPECT_EQ(text[98], 0);
  EXPECT_EQ(text[99], 1);
  PlixAttributeDescriptor list[4];
  uint32_t count = 0;
  // The list has room for 4 entries, yet the count reports all 36, so a caller can learn the size
  // it needs.
  EXPECT_EQ(list_element_descriptors(text.data(), list, 4, &count), 132);
  EXPECT_EQ(count, 36u);
}

TEST(Schema, KeycodeShortAnimationUsesTheKeycodeList) {
  std::vector<uint8_t> animation = new_record(0x00F23);
  // This word carries a value type from bit 8 up, and the lookup of "to" works from the record, so
  // it has to be written first.
  store_u32(animation.data() + 64, 0x80000000u | (uint32_t{vt_keycode} << 8) | 49);
  const uint32_t to = find_descriptor(animation.data(), lookup_attribute_code("to", 2));
  EXPECT_EQ(descriptor_type(to), vt_keycode);
  EXPECT_EQ(descriptor_position(to), 86u);
}

TEST(Schema, MarkingRefusesBitmapBytesOutsideTheRecord) {
  std::vector<uint8_t> rect = new_record(0x23413);
  const uint32_t height = find_descriptor(rect.data(), lookup_attribute_code("height", 6));
  EXPECT_EQ(mark_attribute_specified(rect.data(), height), 0);
  // The byte was zero in a new rect, so after marking height it equals 1, bit 0 alone.
  EXPECT_EQ(rect[74], 1u << (24 % 8));
  // tref's bitmap positions lie past its 40 bytes: nothing is written.
  std::vector<uint8_t> tref = new_record(0x2141C);
  // The vector grows while the header still says 40 bytes. A stray write would land in memory the
  // vector owns, where the 0xEE check finds it.
  tref.resize(200, 0xEE);
  const uint32_t id = find_descriptor(tref.data(), lookup_attribute_code("id", 2));
  EXPECT_EQ(mark_attribute_specified(tref.data(), id), 22);
  for (size_t i = 40; i < tref.size(); ++i) ASSERT_EQ(tref[i], 0xEE);
}

TEST(Schema, StyleAndUnknownKinds) {
  const std::vector<uint8_t> style = new_record(0x00016);
  EXPECT_EQ(load_u32(style.data() + 24), 0x80000000u);
  EXPECT_EQ(load_u16(style.data() + 14), 0);
  EXPECT_EQ(element_record_size(0), 24u);
  EXPECT_EQ(element_record_size(40), 24u);
  // A first byte of 40 is enough to make an unknown kind. Its size falls back to the 24-byte
  // header, but initializing and listing refuse it, with different codes.
  uint8_t bogus[24] = {40};
  EXPECT_EQ(init_element_record(bogus), 14);
  EXPECT_EQ(list_element_descriptors(bogus, nullptr, 0, nullptr), 2);
  EXPECT_STREQ(element_kind_name(0x00F20), "animate");
  EXPECT_STREQ(element_kind_name(0x00D26), "animateTransform");
  EXPECT_EQ(value_type_size(0x80001500u), 0u);  // value type 21 does not exist
  EXPECT_TRUE(value_type_kept_as_text(uint32_t{vt_trigger} << 8));
  EXPECT_FALSE(value_type_kept_as_text(uint32_t{vt_length} << 8));
}

}  // namespace
