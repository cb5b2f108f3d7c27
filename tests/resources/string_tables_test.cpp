// The built string tables as the simulator will read them: every blob of the runtime tree
// validates, holds every text the system looks up by a fixed id, and carries the locale's own
// names, AM/PM pair and time separator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/i18n/string_table.h"
#include "base/i18n/system_texts.h"
#include "resources/text_ids.h"
#include "support/runtime_tree.h"

namespace {

// Subtracting 32, the ASCII distance between the cases, turns the key's last two letters into the
// upper-case region: "en_us" gives "en_", 'U', 'S' and ".bin". The key must be five characters
// long with lower-case ASCII letters at positions 3 and 4. A file that cannot be opened gives an
// empty vector, not an exception.
std::vector<uint8_t> read_blob(const std::string& locale_key) {
  const std::string file = locale_key.substr(0, 3) + static_cast<char>(locale_key[3] - 32) +
                           static_cast<char>(locale_key[4] - 32) + ".bin";
  std::ifstream in(zv::test::runtime_tree_path() + "/Resources/switcher/lang/" + file,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Views the bytes in place without a copy, so the pointer is good only while the vector lives and
// keeps its storage. The content is not checked here; tests that need a valid table run the
// validation first.
const UifwkI18nTable* as_table(const std::vector<uint8_t>& blob) {
  return reinterpret_cast<const UifwkI18nTable*>(blob.data());
}

// Installs a blob as the system text table for one test and removes it again.
class SystemTable {
 public:
  // The table points into the caller's blob, so the blob must outlive this object. Declare it
  // after the blob: locals are destroyed in reverse order, and the table is then removed before
  // its bytes are freed.
  explicit SystemTable(const std::vector<uint8_t>& blob) {
    zv::i18n::install_system_table(as_table(blob));
  }
  ~SystemTable() { zv::i18n::install_system_table(nullptr); }
};

// Keys in the lower-case form that read_blob expects and that the built table's locale_key is
// compared with. A locale added to the build must be added here too, or the count check fails.
const char* const s_locales[] = {"da_dk", "de_de", "en_us", "es_es", "fi_fi", "fr_fr",
                                 "it_it", "ja_jp", "ko_kr", "nl_nl", "no_no", "id_id",
                                 "pt_br", "ro_ro", "ru_ru", "sv_se", "zh_cn", "zh_tw"};

// One required text. The use string serves as the trace shown on failure. A limit of 47 stands for
// a reader's buffer of 48 bytes with its terminator; entries that leave it out get 0 and skip the
// length check.
struct FixedText {
  uint32_t id;
  const char* use;
  size_t max_bytes = 0;  // the most its reader's buffer takes (terminator not counted), 0 any
};

// The ids the system looks texts up by, as the switcher, the popups, the locale formatting and
// the test console know them.
const FixedText s_fixed_texts[] = {
    {0x179588C8, "time separator", 4},
    {868465214, "wallet name in launch transitions and tiles"},
    {59934826, "tiny clock format, 24-hour"},
    {1012657622, "tiny clock format, 12-hour"},
    {0x1ED1F860, "elapsed time unit, large layout", 47},
    {0x05E63039, "GPS no fix, phone source", 39},
    {0x2B622EAF, "GPS no fix", 39},
    {0x17CF3731, "GPS fix", 39},
    {0x20F63936, "GPS fix lost", 39},
    {0x1BC06419, "notification date and time, 24-hour"},
    {0x07F6D07E, "notification date and time, 12-hour"},
    {0x0392886A, "notification time, 24-hour"},
    {0x3C5BEDD6, "notification time, 12-hour"},
    {0x3CC995CE, "expired alarm time, 12-hour"},
    {0x26B83062, "expired alarm time, 24-hour"},
    {0x3F20A0CF, "expired alarm AM/PM mark"},
    {0x0061BFD1, "transit header, state 0"},
    {0x0B4BD142, "transit header, state 1"},
    {0x34367A19, "transit header, state 2"},
    {0x3906837A, "transit copy prefix"},
    {0x12A87706, "transit copy suffix"},
    {0x0A4E11FE, "transit copy, state 2"},
    {0x04BDDEEF, "transit footer prefix"},
    {0x07D0EC61, "transit footer suffix"},
    {0x36379FD9, "confirmation: headphones paired"},
    {0x2D2E3A7B, "confirmation: pairing failed"},
    {0x2B8DA2CF, "confirmation: music transfer"},
    {0x05DD0488, "mode button hint, exercise chosen"},
    {0x1D9FD228, "mode button hint, no exercise"},
    {0x2ECD0710, "exercise shortcut 0"},
    {0x02FACF42, "exercise shortcut 2, 3"},
    {0x1EC9027B, "exercise shortcut 4"},
    {0x09041384, "exercise shortcut 5"},
    {0x3B721C42, "exercise shortcut 21"},
    {0x0E42AB0E, "exercise shortcut 22"},
    {0x3B481C3C, "exercise shortcut 23, 34, 35"},
    {0x3B60677B, "exercise shortcut 24"},
    {0x12B42C4B, "exercise shortcut 25"},
    {0x0BD21E4F, "exercise shortcut 26"},
    {0x18509EB5, "exercise shortcut 27"},
    {0x0004AE03, "exercise shortcut 28"},
    {0x3BDD0311, "exercise shortcut 29"},
    {0x32DEB2FD, "exercise shortcut 30"},
    {0x18926286, "exercise shortcut 31"},
    {0x0D7C94BA, "exercise shortcut 32"},
    {0x23DCC9F9, "exercise shortcut 33"},
    {0x24722342, "exercise shortcut 36"},
    {0x29E11A52, "exercise shortcut 37"},
    {0x37B4324B, "exercise shortcut 38"},
    {0x3CB4BC1D, "exercise shortcut, any other"},
    {0x37140389, "run detection, first use"},
    {0x27D14446, "run detection"},
    {0x0755DEF5, "app close: opening"},
    {0x3C39DAEC, "app close: closes"},
    {0x2119F261, "app close: end"},
    {0x339B80E9, "app close: reason 18"},
    {0x1509918C, "app close: restart"},
    {0x16D88914, "app close: restart question"},
    {0x272CC9A0, "test notification default action", 49},
};

// Compares the generated file list with the files on disk. The list has as many entries as
// s_locales, and each of those distinct keys must be found in it, so together the two checks rule
// out extra, missing and duplicate locales.
TEST(StringTables, EveryLocaleBlobExistsValidatesAndHasTheSizeTheHeaderGives) {
  ASSERT_EQ(zv::text_table::switcher_translations.size(), std::size(s_locales));
  uint32_t largest = 0;
  for (const UifwkI18nFileEntry& entry : zv::text_table::switcher_translations) {
    SCOPED_TRACE(entry.locale_key);
    const std::vector<uint8_t> blob = read_blob(entry.locale_key);
    // Stops before the header is read through as_table, which would go through an invalid pointer
    // if the file was missing.
    ASSERT_FALSE(blob.empty());
    EXPECT_EQ(Uifwk_I18n_ValidateTable(blob.data(), static_cast<uint32_t>(blob.size())), kzv_ok);
    EXPECT_EQ(as_table(blob)->count, zv::text_table::text_count);
    EXPECT_EQ(entry.size, blob.size());
    const std::string key = entry.locale_key;
    // Rebuilds the file name with the same case change as read_blob, but under the path used at
    // run time, so that a listed path and the file tested here cannot drift apart.
    const std::string expected_path = "/mnt/sysassets/switcher/lang/" + key.substr(0, 3) +
                                      static_cast<char>(key[3] - 32) +
                                      static_cast<char>(key[4] - 32) + ".bin";
    EXPECT_EQ(entry.path, expected_path);
    largest = std::max<uint32_t>(largest, static_cast<uint32_t>(blob.size()));
  }
  // Must be the exact maximum, not just an upper bound: a value left too high after texts were
  // shortened fails as well.
  EXPECT_EQ(zv::text_table::largest_blob_size, largest);
  for (const char* locale : s_locales) {
    const bool listed = std::any_of(
        zv::text_table::switcher_translations.begin(), zv::text_table::switcher_translations.end(),
        [&](const UifwkI18nFileEntry& entry) { return std::strcmp(entry.locale_key, locale) == 0; });
    EXPECT_TRUE(listed) << locale;
  }
}

// Reads each text by two routes, directly from the blob and through the installed system table,
// and requires the same bytes and length from both. An id missing in a single locale fails with
// that locale and use in the trace.
TEST(StringTables, EveryFixedIdHasATextInEveryLocale) {
  for (const char* locale : s_locales) {
    SCOPED_TRACE(locale);
    const std::vector<uint8_t> blob = read_blob(locale);
    ASSERT_EQ(Uifwk_I18n_ValidateTable(blob.data(), static_cast<uint32_t>(blob.size())), kzv_ok);
    // Installed after validation and removed at the end of each locale's round, so the next locale
    // starts without the previous table.
    const SystemTable installed(blob);
    for (const FixedText& fixed : s_fixed_texts) {
      SCOPED_TRACE(fixed.use);
      const char* text = Uifwk_I18n_FindText(as_table(blob), fixed.id);
      // Has to be an ASSERT, since strlen on a null pointer below is undefined.
      ASSERT_NE(text, nullptr);
      EXPECT_GT(std::strlen(text), 0u);
      if (fixed.max_bytes != 0) {
        EXPECT_LE(std::strlen(text), fixed.max_bytes);
      }
      uint16_t max_length = 0;
      ASSERT_EQ(Uifwk_I18n_GetMaxLengthById(as_table(blob), fixed.id, &max_length), kzv_ok);
      // Lengths are in bytes, not characters, because strlen is the measure. In UTF-8 "1月" counts
      // 4: one for the digit and three for the sign.
      EXPECT_GE(max_length, std::strlen(text));
      // Must hold the longest fixed text and its terminator, or the comparison with the full text
      // below cannot succeed.
      char copy[256];
      uint16_t length = 0;
      ASSERT_EQ(Uifwk_I18n_SysLocaleGetText(fixed.id, copy, sizeof copy, &length), kzv_ok);
      EXPECT_STREQ(copy, text);
      EXPECT_EQ(length, std::strlen(text));
    }
  }
}

TEST(StringTables, MaximumLengthIsTheLongestTextOfAllLocales) {
  // Month names differ in length between locales; each entry carries the longest of them.
  std::vector<std::vector<uint8_t>> blobs;
  // All blobs are loaded before any check, because the expected value is a maximum across locales
  // and has to be known before a single table can be judged.
  for (const char* locale : s_locales) blobs.push_back(read_blob(locale));
  // A sample of ids, each checked separately in two passes over the blobs: the first finds the
  // longest text, the second compares every table's stored maximum with it.
  for (const uint32_t id : {zv::text_id::month_september, zv::text_id::weekday_wednesday,
                            zv::text_id::notification_date_time_12h}) {
    size_t longest = 0;
    for (const auto& blob : blobs) {
      const char* text = Uifwk_I18n_FindText(as_table(blob), id);
      ASSERT_NE(text, nullptr);
      longest = std::max(longest, std::strlen(text));
    }
    for (const auto& blob : blobs) {
      uint16_t max_length = 0;
      ASSERT_EQ(Uifwk_I18n_GetMaxLengthById(as_table(blob), id, &max_length), kzv_ok);
      // Equality is stricter than the lower bound checked for the fixed ids: a maximum that is
      // merely large enough fails here.
      EXPECT_EQ(max_length, longest);
    }
  }
}

// Expected texts of one locale. month_id chooses the month for both the long and the short name,
// so a row can use the month that shows its locale's peculiarity.
struct LocaleRow {
  const char* locale;
  const char* separator;
  uint32_t month_id;
  const char* month;
  const char* month_short;
  const char* weekday;
  const char* am;
  const char* pm;
  const char* time_12h;  // the 12-hour time of notifications and the tiny clock
};

TEST(StringTables, LocaleRowsFollowTheLocale) {
  const LocaleRow rows[] = {
      // The C library writes the Finnish time with '.' and has no AM/PM: the English pair.
      {"fi_fi", ".", zv::text_id::month_january, "tammikuu", "tammi", "sunnuntai", "AM", "PM",
       "%1l.%M %p"},
      // The separator is ':' although the locale's time format writes 時.
      {"ja_jp", ":", zv::text_id::month_january, "1月", "1月", "日曜日", "午前", "午後",
       "%p%1l:%M"},
      // Month names stand alone: nominative, not the genitive of dates.
      {"ru_ru", ":", zv::text_id::month_may, "Май", "мая", "Воскресенье", "AM", "PM",
       "%1l:%M %p"},
      {"de_de", ":", zv::text_id::month_march, "März", "Mär", "Sonntag", "AM", "PM",
       "%1l:%M %p"},
  };
  const uint32_t short_ids[] = {zv::text_id::month_short_january, zv::text_id::month_short_may,
                                zv::text_id::month_short_march};
  // Maps a long month id to its short one for the months used in the rows. Anything other than
  // January or May falls through to March, so a row with a new month needs its own branch and
  // short id here.
  const auto short_of = [&](uint32_t month_id) {
    if (month_id == zv::text_id::month_january) return short_ids[0];
    if (month_id == zv::text_id::month_may) return short_ids[1];
    return short_ids[2];
  };
  for (const LocaleRow& row : rows) {
    SCOPED_TRACE(row.locale);
    const std::vector<uint8_t> blob = read_blob(row.locale);
    const UifwkI18nTable* table = as_table(blob);
    // A missing id becomes "(none)", which matches no expected text, so the comparison fails with
    // a readable message. Building a std::string from a null pointer would be undefined.
    const auto text = [&](uint32_t id) {
      const char* found = Uifwk_I18n_FindText(table, id);
      return std::string(found != nullptr ? found : "(none)");
    };
    EXPECT_EQ(text(zv::text_id::time_separator), row.separator);
    EXPECT_EQ(text(row.month_id), row.month);
    EXPECT_EQ(text(short_of(row.month_id)), row.month_short);
    EXPECT_EQ(text(zv::text_id::weekday_sunday), row.weekday);
    EXPECT_EQ(text(zv::text_id::am), row.am);
    EXPECT_EQ(text(zv::text_id::pm), row.pm);
    EXPECT_EQ(text(zv::text_id::time_12h), row.time_12h);
    // Views name these texts; the name resolves to the same id through the table.
    EXPECT_EQ(Uifwk_I18n_GetTextId(table, "_month_january"),
              static_cast<int32_t>(zv::text_id::month_january));
  }
}

}  // namespace
