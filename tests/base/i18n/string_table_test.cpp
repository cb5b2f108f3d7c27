/*
 * Checks the lookup of interface texts by name, by number and by encoded id, along with the
 * helpers that turn a locale code into text and pick a table file for it. The fixture builds an
 * app blob and a system blob and validates both. It installs the system table for the whole
 * process, while the app table is handed to the calls as an argument. The main path goes through
 * resolve() twice: a name such as "_hello" first becomes "~" and a hexadecimal number, and that
 * number then becomes the text.
 */
#include "base/i18n/string_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/i18n/locale_codes.h"
#include "base/i18n/system_texts.h"

namespace {

// Numeric ids of the fixture's names (the checksum masked to 30 bits), worked out apart from
// the code under test.
constexpr uint32_t s_id_hello = 0x3818d243;  // "_hello"
constexpr uint32_t s_id_title = 0x0036d64d;  // "_title"
// The checksum covers the bytes after the underscore. For this name it is 0xc33b6172, and the
// 30-bit mask drops its top two bits to leave 0x033b6172.
constexpr uint32_t s_id_cafe = 0x033b6172;   // "_café" (bytes above 0x7F)
constexpr uint32_t s_id_bye = 0x39c779c7;    // "_bye"

// max_length is stored in the table as given and is independent of the length of text: "Forty-two"
// has 9 characters but a limit of 12.
struct FixtureEntry {
  uint32_t id;
  uint16_t max_length;
  std::string text;
};

// A table blob in the on-disk layout; the entries must come sorted by id.
std::vector<uint8_t> make_blob(const std::vector<FixtureEntry>& entries) {
  std::vector<uint8_t> blob;
  // Values go out low byte first, so 0xBEEF becomes EF BE. A 32-bit id is written as two such
  // halves, the low half first.
  const auto put16 = [&blob](uint16_t v) {
    blob.push_back(static_cast<uint8_t>(v));
    blob.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(static_cast<uint16_t>(entries.size()));
  put16(0xBEEF);  // not read
  std::string texts;
  for (const FixtureEntry& e : entries) {
    put16(static_cast<uint16_t>(e.id));
    put16(static_cast<uint16_t>(e.id >> 16));
    // The offset counts from the start of the text area and is taken before the text is appended.
    // The four app entries get 0, 10, 28 and 33, each earlier text adding its length plus one NUL.
    put16(static_cast<uint16_t>(texts.size()));
    put16(e.max_length);
    texts += e.text;
    texts += '\0';
  }
  put16(0);  // the two bytes between the entries and the text area
  blob.insert(blob.end(), texts.begin(), texts.end());
  return blob;
}

// Views the bytes in place without copying, so the result is valid only while the vector is
// neither resized nor destroyed.
const UifwkI18nTable* as_table(const std::vector<uint8_t>& blob) {
  return reinterpret_cast<const UifwkI18nTable*>(blob.data());
}

class StringTable : public testing::Test {
 protected:
  void SetUp() override {
    // Id 0x2A is in both tables with different texts, so a lookup that goes to the wrong table
    // shows up.
    m_app = make_blob({{0x2A, 12, "Forty-two"},
                       {s_id_title, 20, "A long title text"},
                       {s_id_cafe, 4, "Cafe"},
                       {s_id_hello, 12, "Hello"}});
    m_system = make_blob({{0x2A, 12, "System 42"}, {s_id_bye, 9, "Goodbye"}});
    ASSERT_EQ(Uifwk_I18n_ValidateTable(m_app.data(), static_cast<uint32_t>(m_app.size())), kzv_ok);
    ASSERT_EQ(Uifwk_I18n_ValidateTable(m_system.data(), static_cast<uint32_t>(m_system.size())),
              kzv_ok);
    zv::i18n::install_system_table(as_table(m_system));
  }
  void TearDown() override {
    // Both settings outlive a test. The installed bytes belong to m_system, which dies with the
    // fixture, and a leftover reader would change the locale seen by the next test.
    zv::i18n::install_system_table(nullptr);
    zv::i18n::set_locale_reader(nullptr);
  }

  // Runs Uifwk_I18n_GetText on `text` inside a buffer of `size` bytes.
  ZvStatus resolve(std::string& text, uint16_t size, uint16_t* length,
                   const UifwkI18nTable* table) {
    // Filling with a nonzero byte means a terminator found later was written by the copy below or
    // by the call, not left over from the buffer's setup. The buffer must hold the input and its
    // NUL, so size has to be at least text.size() + 1.
    m_buffer.assign(size, '\x7f');
    std::memcpy(m_buffer.data(), text.c_str(), text.size() + 1);
    *length = static_cast<uint16_t>(text.size());
    const ZvStatus status = Uifwk_I18n_GetText(table, length, size, m_buffer.data());
    // The result replaces the input, which lets a test feed an encoded id straight back in for the
    // second step.
    text = m_buffer.data();
    return status;
  }

  std::vector<uint8_t> m_app;
  std::vector<uint8_t> m_system;
  std::vector<char> m_buffer;
};

TEST(Fletcher32, Vectors) {
  struct Case {
    std::string bytes;
    uint32_t sum;
  };
  // The ramp holds 1024 bytes, zeros included, so the checksum call below is given the string's
  // size instead of relying on a terminator.
  std::string ramp;
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; i < 256; ++i) ramp += static_cast<char>(i);
  }
  // Empty input leaves both 16-bit halves at 0xFFFF, and the single byte 0x61 of "a" changes only
  // the low half.
  const Case cases[] = {
      {"", 0xFFFFFFFF},
      {"a", 0xFFFF0061},
      {"hello", 0x3818d243},
      {"caf\xc3\xa9", 0xc33b6172},
      {ramp, 0xef5f003f},                     // 512 words: two blocks, bytes above 0x7F
      {std::string(1001, 'x'), 0x178e4bc3},  // odd length over two blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 8));
    EXPECT_EQ(fletcher32(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.sum);
  }
}

TEST_F(StringTable, ValidateRejectsMalformedBlobs) {
  // With no entries the blob is just the 4-byte header, and its last byte must still be NUL. Three
  // bytes are too few even for that header.
  const uint8_t empty_ok[4] = {0, 0, 0, 0};
  const uint8_t empty_bad[4] = {0, 0, 0, 1};
  EXPECT_EQ(Uifwk_I18n_ValidateTable(empty_ok, 4), kzv_ok);
  EXPECT_EQ(Uifwk_I18n_ValidateTable(empty_bad, 4), kzv_invalid_handle);
  EXPECT_EQ(Uifwk_I18n_ValidateTable(empty_ok, 3), kzv_invalid_handle);
  // Count larger than the blob holds.
  EXPECT_EQ(Uifwk_I18n_ValidateTable(m_app.data(), 4 + 8 * 4 - 1), kzv_invalid_handle);
  // A text offset pointing past the end.
  std::vector<uint8_t> bad = m_app;
  // Byte 32 is the low byte of the fourth entry's text offset. It turns 33 into 255, while the
  // text area holds only 39 bytes.
  bad[4 + 8 * 3 + 4] = 0xFF;
  EXPECT_EQ(Uifwk_I18n_ValidateTable(bad.data(), static_cast<uint32_t>(bad.size())),
            kzv_invalid_handle);
  // A blob whose last byte is not NUL.
  bad = m_app;
  bad.back() = 'x';
  EXPECT_EQ(Uifwk_I18n_ValidateTable(bad.data(), static_cast<uint32_t>(bad.size())),
            kzv_invalid_handle);
}

TEST_F(StringTable, LookupsByNameAndId) {
  const UifwkI18nTable* app = as_table(m_app);
  EXPECT_EQ(Uifwk_I18n_GetTextId(app, "_hello"), static_cast<int32_t>(s_id_hello));
  EXPECT_EQ(Uifwk_I18n_GetTextId(app, "_caf\xc3\xa9"), static_cast<int32_t>(s_id_cafe));
  EXPECT_EQ(Uifwk_I18n_GetTextId(app, "hello"), -1);
  EXPECT_EQ(Uifwk_I18n_GetTextId(app, "_bye"), -1);
  EXPECT_EQ(Uifwk_I18n_GetTextId(nullptr, "_hello"), -1);
  EXPECT_STREQ(Uifwk_I18n_FindText(app, s_id_title), "A long title text");
  EXPECT_STREQ(Uifwk_I18n_FindText(app, 0x2A), "Forty-two");
  EXPECT_EQ(Uifwk_I18n_FindText(app, 0x2B), nullptr);
  uint16_t max = 0;
  EXPECT_EQ(Uifwk_I18n_GetMaxLengthById(app, s_id_title, &max), kzv_ok);
  EXPECT_EQ(max, 20);
  EXPECT_EQ(Uifwk_I18n_GetMaxLengthById(app, 0x2B, &max), kzv_invalid_param);
  EXPECT_EQ(Uifwk_I18n_GetMaxLengthById(app, s_id_title, nullptr), kzv_invalid_param);
  // This call takes no table and searches the installed system one, so it finds the name that the
  // app table lacked above.
  EXPECT_EQ(glue_sys_text_id("_bye"), static_cast<int32_t>(s_id_bye));
  EXPECT_EQ(glue_sys_text_id("bye"), -1);
}

TEST_F(StringTable, NameBecomesEncodedIdThenText) {
  struct Case {
    const char* name;
    const char* encoded;
    const char* text;
  };
  const Case cases[] = {
      {"_hello", "~7031a486", "Hello"},  // app text: id * 2
      {"_bye", "~738ef38f", "Goodbye"},  // only in the system table: id * 2 + 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.name;
    uint16_t length = 0;
    ASSERT_EQ(resolve(text, 32, &length, as_table(m_app)), kzv_ok);
    EXPECT_EQ(text, c.encoded);
    EXPECT_EQ(length, text.size());
    // The second pass takes the encoded id that the first pass left in text.
    ASSERT_EQ(resolve(text, 32, &length, as_table(m_app)), kzv_ok);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(length, text.size());
  }
}

TEST_F(StringTable, EncodedIdsPickTheTableByTheirLowestBit) {
  uint16_t length = 0;
  std::string text = "~54";
  ASSERT_EQ(resolve(text, 32, &length, as_table(m_app)), kzv_ok);
  EXPECT_EQ(text, "Forty-two");
  text = "~55";
  ASSERT_EQ(resolve(text, 32, &length, as_table(m_app)), kzv_ok);
  EXPECT_EQ(text, "System 42");
  text = "~54";
  // An even number needs the app table, so a null table fails even though the system table also
  // has id 0x2A.
  EXPECT_EQ(resolve(text, 32, &length, nullptr), kzv_invalid_handle);
  text = "~56";  // app id 0x2B: absent
  EXPECT_EQ(resolve(text, 32, &length, as_table(m_app)), kzv_invalid_handle);
}

TEST_F(StringTable, FailuresLeaveOrSizeTheBuffer) {
  uint16_t length = 0;
  std::string text = "_nowhere";
  EXPECT_EQ(resolve(text, 32, &length, as_table(m_app)), kzv_invalid_param);
  EXPECT_EQ(text, "_nowhere");

  text = "_hello";
  // The encoded form is "~" plus 8 digits plus NUL, 10 bytes. The length reported here counts the
  // NUL, unlike the 17 reported below for a text that needs 18 bytes.
  EXPECT_EQ(resolve(text, 9, &length, as_table(m_app)), kzv_no_mem);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(text, "_hello");

  // The app text needs 18 bytes; the length is still reported.
  text = "~6dac9a";  // s_id_title * 2
  EXPECT_EQ(resolve(text, 12, &length, as_table(m_app)), kzv_no_mem);
  EXPECT_EQ(length, 17);

  // A system text that does not fit is cut and terminated.
  text = "~738ef38f";
  // Ten bytes are the least that can carry this nine-character input with its NUL; "Goodbye" then
  // needs only 8 of them.
  EXPECT_EQ(resolve(text, 10, &length, as_table(m_app)), kzv_ok);
  EXPECT_EQ(text, "Goodbye");
  text = "~55";
  EXPECT_EQ(resolve(text, 5, &length, as_table(m_app)), kzv_no_mem);
  EXPECT_EQ(text, "Syst");

  for (const char* bad : {"hello", "_", "~"}) {
    SCOPED_TRACE(bad);
    text = bad;
    EXPECT_EQ(resolve(text, 32, &length, as_table(m_app)), kzv_invalid_param);
  }
}

TEST_F(StringTable, MaxLengthIsAtLeastRoomForAnEncodedId) {
  struct Case {
    const char* id_text;
    ZvStatus status;
    uint16_t length;
  };
  // A limit below 10 is raised to 10, the room for the longest encoded id with its NUL: 4 for
  // "_café" and 9 for "_bye" both become 10, while 12 and 20 stay.
  const Case cases[] = {
      {"_title", kzv_ok, 20},      {"_caf\xc3\xa9", kzv_ok, 10}, {"_bye", kzv_ok, 10},
      {"~6dac9a", kzv_ok, 20},     {"~55", kzv_ok, 12},          {"~56", kzv_invalid_param, 0},
      {"_nowhere", kzv_invalid_param, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id_text);
    uint16_t length = static_cast<uint16_t>(std::strlen(c.id_text));
    ASSERT_EQ(Uifwk_I18n_GetTextMaxLength(as_table(m_app), &length, c.id_text), c.status);
    if (c.status == kzv_ok) {
      EXPECT_EQ(length, c.length);
    }
  }
  uint16_t length = 3;
  EXPECT_EQ(Uifwk_I18n_GetTextMaxLength(nullptr, &length, "~54"), kzv_invalid_handle);
}

TEST_F(StringTable, SystemTextCopies) {
  char buffer[16];
  uint16_t length = 0;
  EXPECT_EQ(Uifwk_I18n_SysLocaleGetText(s_id_bye, buffer, sizeof buffer, &length), kzv_ok);
  EXPECT_STREQ(buffer, "Goodbye");
  EXPECT_EQ(length, 7);
  std::strcpy(buffer, "keep");
  // "Goodbye" needs 8 bytes with its NUL, so 7 is one short. This call then leaves the buffer
  // alone, whereas glue_sys_text_copy() below fills it with a cut text and returns the same
  // status.
  EXPECT_EQ(Uifwk_I18n_SysLocaleGetText(s_id_bye, buffer, 7, &length), kzv_no_mem);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(Uifwk_I18n_SysLocaleGetText(0x77, buffer, sizeof buffer, &length), kzv_invalid_param);
  EXPECT_EQ(glue_sys_text_copy(s_id_bye, 4, buffer), kzv_no_mem);
  EXPECT_STREQ(buffer, "Goo");
  uint16_t max = 0;
  EXPECT_EQ(glue_sys_text_max_length(s_id_bye, &max), kzv_ok);
  EXPECT_EQ(max, 9);

  // Without a system table each call reports the lack in its own way: a null pointer,
  // kzv_invalid_handle, -1 or kzv_invalid_param.
  zv::i18n::install_system_table(nullptr);  // before the switcher runs
  EXPECT_EQ(Switcher_GetSystemText(s_id_bye), nullptr);
  EXPECT_EQ(Uifwk_I18n_CopyTextById(s_id_bye, sizeof buffer, buffer), kzv_invalid_handle);
  EXPECT_EQ(glue_sys_text_id("_bye"), -1);
  EXPECT_EQ(glue_sys_text_max_length(s_id_bye, &max), kzv_invalid_param);
}

// The reader is installed as a plain function without an argument, so the tests pass it the locale
// through this variable.
LocaleCode s_test_locale = kzv_locale_en_us;
LocaleCode test_locale() { return s_test_locale; }

TEST_F(StringTable, LocaleCodes) {
  char text[6];
  // A locale code packs four ASCII letters, highest byte first: 65 6E 75 73 is "enus", written out
  // as "en_us". That takes 6 bytes with the NUL.
  ASSERT_EQ(Uifwk_I18n_LocaleToString(0x656E7573, text), kzv_ok);
  EXPECT_STREQ(text, "en_us");
  EXPECT_EQ(Uifwk_I18n_LocaleToString(0x656E7573, nullptr), kzv_invalid_param);

  EXPECT_EQ(glue_read_locale_setting(), kzv_locale_en_us);  // no settings store yet
  zv::i18n::set_locale_reader(test_locale);
  // Four times "x" is not a usable locale, and the answer falls back to en_us.
  s_test_locale = 0x78787878;
  EXPECT_EQ(Uifwk_I18n_GetSysLocale(), kzv_locale_en_us);
  s_test_locale = 0x6A616A70;  // ja_jp
  EXPECT_EQ(Uifwk_I18n_GetSysLocale(), 0x6A616A70u);

  const uint32_t codes[] = {0x64656465, 0x66726672};
  const UifwkI18nLocaleList list{2, codes};
  EXPECT_TRUE(Uifwk_I18n_IsLocaleInList(0x66726672, &list));
  EXPECT_FALSE(Uifwk_I18n_IsLocaleInList(0x656E7573, &list));
}

TEST_F(StringTable, SelectTableFallsBackToTheLanguage) {
  const UifwkI18nFileEntry entries[] = {
      {"en_us", 100, "/mnt/assets/lang/en_US.bin"},
      {"fr_fr", 120, "/mnt/assets/lang/fr_FR.bin"},
      {"pt_br", 0, "/mnt/assets/lang/pt_BR.bin"},
  };
  struct Case {
    LocaleCode current;
    const UifwkI18nFileEntry* expected;
  };
  // A size of 0 makes an entry count as absent, even on an exact match.
  const Case cases[] = {
      {0x66726361, &entries[1]},  // fr_ca: same language
      {0x656E7573, &entries[0]},  // exact
      {0x64656174, nullptr},      // de_at: no German
      {0x70746272, nullptr},      // pt_br: listed without a size
  };
  zv::i18n::set_locale_reader(test_locale);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.current);
    s_test_locale = c.current;
    LocaleCode seen = 0;
    // The locale that was read is reported through seen even when no entry is chosen.
    EXPECT_EQ(Uifwk_I18n_SelectTable(3, entries, &seen), c.expected);
    EXPECT_EQ(seen, c.current);
  }
  EXPECT_EQ(Uifwk_I18n_SelectTable(0, entries, nullptr), nullptr);
}

}  // namespace
