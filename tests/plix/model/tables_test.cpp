// Checks of the constant tables against transcription faults.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "plix/model/event_codes.h"
#include "plix/model/keyword_tables.h"
#include "plix/model/schema.h"
#include "plix/model/sorted_lookup.h"

namespace {

using namespace zv::plix;

// Checks the constant tables by their order, by looking up their own rows, and by values worked
// out beforehand. Order comes first because the lookups bisect: a row out of place could hide a
// name that is in the table. The descriptor test then builds a bare record for each element kind
// and holds the schema's positions against its size. The last tests pin single answers, above all
// what each lookup returns for a name or code it does not know, and the packing of event sets.
void expect_sorted(const char* label, NamedTable t, uint32_t rows) {
  SCOPED_TRACE(label);
  EXPECT_EQ(t.count, rows);
  for (uint32_t i = 1; i < t.count; ++i) {
    // Strictly less, so a name listed twice fails as well.
    EXPECT_LT(std::strcmp(t.rows[i - 1].name, t.rows[i].name), 0)
        << t.rows[i - 1].name << " / " << t.rows[i].name;
  }
}

TEST(Tables, EveryNameTableIsSortedByBytes) {
  expect_sorted("keywords", keyword_table(), 70);
  expect_sorted("states", state_name_table(), 9);
  expect_sorted("keys", key_name_table(), 98);
  expect_sorted("css colours", css_color_table(), 150);
  expect_sorted("theme colours", theme_color_table(), 47);
  expect_sorted("user events", user_event_table(), 33);
  expect_sorted("internal events", internal_event_table(), 22);
  const PlixAttributeName* attributes = attribute_names();
  for (uint32_t i = 1; i < attribute_count; ++i) {
    EXPECT_LT(std::strcmp(attributes[i - 1].name, attributes[i].name), 0) << attributes[i].name;
  }
  const PlixElementKind* kinds = element_kinds();
  for (uint32_t i = 1; i < 30; ++i) {
    EXPECT_LT(std::strcmp(kinds[i - 1].name, kinds[i].name), 0) << kinds[i].name;
  }
}

TEST(Tables, EveryNameIsFoundByBisection) {
  struct Lookup {
    NamedTable table;
    int32_t (*by_name)(const char*);
  };
  const Lookup lookups[] = {{keyword_table(), keyword_value},
                            {state_name_table(), state_value},
                            {key_name_table(), key_code},
                            {user_event_table(), event_code}};
  for (const Lookup& l : lookups) {
    for (uint32_t i = 0; i < l.table.count; ++i) {
      EXPECT_EQ(l.by_name(l.table.rows[i].name), l.table.rows[i].value) << l.table.rows[i].name;
    }
  }
  // These tables are searched directly, with -1 as the answer for a name that is not found.
  for (NamedTable t : {css_color_table(), theme_color_table(), internal_event_table()}) {
    for (uint32_t i = 0; i < t.count; ++i) {
      EXPECT_EQ(find_sorted_value_z(t.rows, t.count, t.rows[i].name, -1), t.rows[i].value);
    }
  }
  for (uint32_t i = 0; i < attribute_count; ++i) {
    const char* name = attribute_names()[i].name;
    // The low byte of an attribute code is the row number counted from 1, which leaves 0 free to
    // mean an unknown name.
    EXPECT_EQ(lookup_attribute_code(name, std::strlen(name)) & 0xFF, i + 1) << name;
  }
  for (uint32_t kind = 1; kind <= 30; ++kind) {
    const char* name = element_kinds()[kind - 1].name;
    // Compared with the low six bits of the row's type code and not with the row number, since two
    // spellings can give one kind: textarea and textArea both give 27.
    EXPECT_EQ(element_kind_by_name(name, std::strlen(name)),
              element_kinds()[kind - 1].type_code & 0x3F)
        << name;
  }
}

// Every descriptor of every kind must name a value that lies inside the kind's record, and
// its ordinal must select a bitmap byte of the kind.
TEST(Tables, EveryDescriptorLiesInsideItsKindsRecord) {
  for (uint32_t kind = 1; kind <= element_kind_count; ++kind) {
    const PlixElementKind& row = element_kinds()[kind - 1];
    SCOPED_TRACE(kind);
    // A zeroed record with only its type word set is enough here, as the descriptors are listed by
    // kind.
    std::vector<uint8_t> record(row.record_size, 0);
    const uint32_t type_word = row.type_code;
    std::memcpy(record.data(), &type_word, 4);
    PlixAttributeDescriptor list[64];
    uint32_t count = 0;
    ASSERT_EQ(list_element_descriptors(record.data(), list, 64, &count), 0);
    std::set<uint32_t> ordinals;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t position = descriptor_position(list[i]);
      EXPECT_LE(position + stored_value_size(list[i]), row.record_size)
          << attribute_name(static_cast<int32_t>(descriptor_number(list[i])) - 1, "?");
      // The insertion reports false for an ordinal already seen, so two descriptors can't share a
      // bit.
      EXPECT_TRUE(ordinals.insert(descriptor_ordinal(list[i])).second);
      EXPECT_EQ(descriptor_ordinal(list[i]), i) << "ordinals run in list order";
      EXPECT_TRUE(element_has_descriptor(record.data(), list[i]));
      // Eight ordinals share a bitmap byte: ordinal 13 belongs to byte 1. Five bytes leave room
      // for ordinals 0 to 39.
      const uint32_t byte = descriptor_ordinal(list[i]) / 8;
      ASSERT_LT(byte, 5u);
      EXPECT_NE(row.bitmap_bytes[byte], 0) << "no bitmap byte for ordinal";
    }
    // Each entry is the position of a bitmap byte within the record, with 0 for none. This pass
    // also covers entries that no descriptor above led to.
    for (uint8_t b : row.bitmap_bytes) {
      // tref's listed bitmap positions (89, 94) lie past its 40-byte record; the fingerprint
      // fixes them, so marking refuses to write there instead.
      if (b != 0 && kind != 28) {
        EXPECT_LT(b, row.record_size);
      }
    }
  }
}

TEST(Tables, FingerprintAndWorkedValues) {
  EXPECT_EQ(schema_fingerprint(), 0x22CDC9DBu);
  EXPECT_EQ(element_kind_by_name("textarea", 8), element_kind_by_name("textArea", 8));
  EXPECT_EQ(element_kind_by_name("textarea", 8), 27u);
  EXPECT_EQ(element_kind_by_name("Rect", 4), 0u);
  // 854 is 0x356: the low byte 0x56 makes it attribute number 86, and the bits above it carry the
  // rest of the code.
  EXPECT_EQ(lookup_attribute_code("value", 5), 854u);
  EXPECT_EQ(lookup_attribute_code("valu", 4), 0u);
  // The index here counts from 0, one less than the number in an attribute code; an index without
  // a row gives the fallback.
  EXPECT_STREQ(attribute_name(0, "x"), "actuate");
  EXPECT_STREQ(attribute_name(99, "x"), "x");
}

TEST(Tables, KeywordColourKeyAndEventLookups) {
  // 0 is a real keyword value, so an unknown name can't be reported as 0 and gives 0x80000000.
  // Case counts, which makes "Hidden" unknown.
  EXPECT_EQ(keyword_value("hidden"), 0);
  EXPECT_EQ(keyword_value("Hidden"), static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(keyword_value("inherit"), static_cast<int32_t>(0xC0000000u));
  EXPECT_STREQ(keyword_name(55, "?"), "_top");
  // Aqua and cyan are both #00FFFF (stored 0x00BBGGRR: 0xFFFF00); the first row wins.
  EXPECT_STREQ(color_name(0xFFFF00, "?"), "aqua");
  EXPECT_STREQ(color_name(0x00FFFF, "?"), "yellow");
  EXPECT_STREQ(color_name(0x000000, "?"), "black");
  EXPECT_STREQ(color_name(0xF2C261, "?"), "device-blue");  // #61C2F2 as 0x00BBGGRR
  EXPECT_STREQ(color_name(0x123456, "?"), "?");
  EXPECT_STREQ(key_name(0x2001, "?"), "ctrl+a");
  EXPECT_STREQ(key_name(0x4061, "?"), "alt+a");
  EXPECT_STREQ(key_name(4030, "?"), "f1");
  // key_code has its own answer for an unknown name, 0x8000, unlike the 0x80000000 of the keyword
  // and event lookups.
  EXPECT_EQ(key_code("ctrl+A"), 0x8000);
  // Modifiers are added to the plain key's code: f1 is 4030, so f8 is 4037, and ctrl adds 0x2000
  // (8192) to make 12229. For alt+f1, 0x4000 (16384) and 4030 make 20414.
  EXPECT_EQ(key_code("ctrl+f8"), 12229);
  EXPECT_EQ(key_code("alt+f1"), 20414);
  EXPECT_EQ(state_value("highlighted"), 22);
  EXPECT_EQ(event_code("longtap"), 11);
  EXPECT_EQ(event_code("setvalue"), 56);
  EXPECT_EQ(event_code("Click"), static_cast<int32_t>(0x80000000u));
  // Code 11 has more than one name: "longtap" leads to it, but the way back gives "longpress",
  // which sorts first.
  EXPECT_STREQ(event_name(11, "?"), "longpress");
  EXPECT_STREQ(event_name(0, "?"), "null");
  EXPECT_STREQ(event_name(12, "?"), "?");
  EXPECT_STREQ(filter_flag_name(4, "?"), "subpixel-position");
  // A name with a zero byte inside its length matches nothing (and reads nothing past a row).
  const NamedTable keywords = keyword_table();
  EXPECT_EQ(find_sorted_value(keywords.rows, keywords.count, "hidden\0xyz", 10, -1), -1);
  EXPECT_EQ(find_sorted_value(keywords.rows, keywords.count, "hiddenxyz", 6, -1), 0);

  int8_t byte = 0;
  EXPECT_EQ(parse_enum_value(nullptr, "_reuse", 6, &byte), 0);
  EXPECT_EQ(byte, 57);
  EXPECT_EQ(parse_enum_value(nullptr, "indefinite", 10, &byte), 22);  // 32767 is no byte
  EXPECT_EQ(parse_enum_value(nullptr, "hiddenx", 6, &byte), 0);       // length bounds it
  // The byte held 57 from "_reuse", so 0 shows that the value of "hidden" was really stored.
  EXPECT_EQ(byte, 0);
  char out[8];
  // A number that no keyword stands for is written in decimal.
  EXPECT_EQ(format_enum_value(nullptr, -5, out, sizeof out), 0);
  EXPECT_STREQ(out, "-5");
}

TEST(EventCodes, PairsAndSets) {
  EXPECT_EQ(paired_event(35), 36);
  EXPECT_EQ(paired_event(36), 35);
  // 0 and 0x80000000 are different answers: code 10 gives 0, while 12, for which event_name has no
  // name either, gives 0x80000000.
  EXPECT_EQ(paired_event(10), 0);
  EXPECT_EQ(paired_event(12), static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(paired_event(42), static_cast<int32_t>(0x80000000u));

  uint32_t set = 0;
  EXPECT_EQ(eventset_add(&set, 10), 0);
  EXPECT_EQ(eventset_add(&set, 2), 0);
  EXPECT_EQ(eventset_add(&set, 10), 0);
  // Codes are packed six bits each, smallest lowest, whatever order they came in: 2 and 10 make 2
  // + 640 = 642. Adding 10 a second time succeeds and changes nothing.
  EXPECT_EQ(set, 2u | (10u << 6));
  EXPECT_TRUE(eventset_contains(set, 10));
  EXPECT_FALSE(eventset_contains(set, 3));
  // 64 does not fit in six bits and is refused with 22.
  EXPECT_EQ(eventset_add(&set, 64), 22);
  for (int32_t code : {63, 1, 7}) EXPECT_EQ(eventset_add(&set, code), 0);
  // Five codes fill the set, 30 of its 32 bits, so a sixth is refused. The first 22 is the code
  // being added, the second the error returned.
  EXPECT_EQ(eventset_add(&set, 22), 22);
  uint32_t copy = 0;
  eventset_copy(&copy, &set);
  std::vector<int32_t> popped;
  while (copy != 0) popped.push_back(eventset_pop(&copy));
  // Popping takes the smallest code first and leaves 0 once the set is empty, which ends the loop.
  EXPECT_EQ(popped, (std::vector<int32_t>{1, 2, 7, 10, 63}));
  // Even the full set accepts 0 and reports it as contained, since 0 is also what an empty place
  // holds and needs no room.
  EXPECT_EQ(eventset_add(&set, 0), 0);
  EXPECT_TRUE(eventset_contains(set, 0));
}

}  // namespace
