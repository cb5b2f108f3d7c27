/*
 * Finds translated texts in packed binary tables and converts between names, encoded ids and
 * texts. A name starting with '_' is hashed to an id, looked up in the app's table and then in the
 * system table, and written back as '~' and hex digits; a second call with that form yields the
 * text. The lowest bit of the encoded id records which table it came from. The lookups trust the
 * counts and offsets they read, so a blob has to pass Uifwk_I18n_ValidateTable first, and its
 * entries must be sorted by ascending id.
 */
#include "base/i18n/string_table.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/i18n/i18n_hooks.h"
#include "base/sys/assert.h"
#include "base/util/text_util.h"

namespace {

constexpr uint32_t s_i18n_module = 2;
// Thirty bits leave room for the table bit after doubling: the largest id encodes to 0x7FFFFFFF.
// They also keep ids non-negative as int32_t, so -1 can mean "not found".
constexpr uint32_t s_id_mask = 0x3FFFFFFF;

void log_miss(const char* function) {
  ASSERT_Log(s_i18n_module, 0, __FILE__, __LINE__, function, "false");
}

const uint8_t* bytes_of(const UifwkI18nTable* table) {
  return reinterpret_cast<const uint8_t*>(table);
}

// Bytes are combined one by one, low byte first, so the blob needs no particular alignment.
uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t read_u32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// A decoded copy of one 8-byte entry: id in bytes 0 to 3, text offset in 4 and 5, maximum length
// in 6 and 7.
struct Entry {
  uint32_t id;
  uint16_t offset;
  uint16_t max_length;
};

// The entries start after a 4-byte header, so entry 1 lies at byte 12. The index must be below the
// table's count.
Entry entry_at(const UifwkI18nTable* table, uint32_t index) {
  const uint8_t* p = bytes_of(table) + 4 + 8 * index;
  return Entry{read_u32(p), read_u16(p + 4), read_u16(p + 6)};
}

// Offsets count from byte 6 + 8 * count. With 2 entries, offset 0 is byte 22 of the blob.
const char* text_of(const UifwkI18nTable* table, const Entry& entry) {
  return reinterpret_cast<const char*>(bytes_of(table) + 6 + 8 * uint32_t{table->count} +
                                       entry.offset);
}

bool is_empty(const UifwkI18nTable* table) { return table == nullptr || table->count == 0; }

// Binary search over the sorted entries; a miss is logged.
bool prv_get_locale_table_entry(const UifwkI18nTable* table, uint32_t id, Entry* out) {
  // A missing or empty table is an ordinary state, for instance before the system table is
  // installed, and is not logged as a miss.
  if (is_empty(table)) return false;
  uint32_t low = 0;
  uint32_t high = table->count;
  while (low < high) {
    // The range is half open: low is included, high is not. That is why low moves past the middle
    // while high moves onto it.
    const uint32_t middle = low + (high - low) / 2;
    const Entry entry = entry_at(table, middle);
    if (entry.id == id) {
      *out = entry;
      return true;
    }
    if (entry.id < id) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  log_miss("prv_get_locale_table_entry");
  return false;
}

uint32_t id_of_name(std::string_view name_without_underscore) {
  return fletcher32(reinterpret_cast<const uint8_t*>(name_without_underscore.data()),
                    name_without_underscore.size()) &
         s_id_mask;
}

// The numeric id when the table holds the name (given without its underscore), else -1.
int32_t lookup_name(const UifwkI18nTable* table, std::string_view name) {
  if (is_empty(table)) return -1;
  const uint32_t id = id_of_name(name);
  Entry entry{};
  return prv_get_locale_table_entry(table, id, &entry) ? static_cast<int32_t>(id) : -1;
}

bool parse_hex(std::string_view digits, uint32_t* out) {
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t value = 0;
  for (char c : digits) {
    const int nibble = zv::util::hex_digit_value(c);
    // The output is written only after the last digit has been accepted.
    if (nibble < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(nibble);
  }
  *out = value;
  return true;
}

// The encoded id of a name: its id in the app's table times 2, else its id in the system
// table times 2 plus 1; false (and a log line for the caller) when neither has it.
bool encode_name(const UifwkI18nTable* table, std::string_view name, const char* caller,
                 uint32_t* out) {
  const int32_t app_id = lookup_name(table, name);
  if (app_id >= 0) {
    *out = static_cast<uint32_t>(app_id) * 2;
    return true;
  }
  // Reaching this point after a miss in a filled app table means one miss is already logged, even
  // if the system table has the name.
  const int32_t system_id = lookup_name(zv::i18n::system_table(), name);
  if (system_id < 0) {
    log_miss(caller);
    return false;
  }
  *out = static_cast<uint32_t>(system_id) * 2 + 1;
  return true;
}

}  // namespace

// Both sums start at 0xFFFF and are folded to 16 bits by adding the carry back in. For the single
// byte "a", sum1 becomes 0x10060 and folds to 0x61, sum2 stays 0xFFFF, and the result is
// 0xFFFF0061, or 0x3FFF0061 as an id.
uint32_t fletcher32(const uint8_t* bytes, size_t length) {
  uint32_t sum1 = 0xFFFF;
  uint32_t sum2 = 0xFFFF;
  const auto sign_extended = [](uint8_t byte) {
    // Bytes from 0x80 up enter as negative numbers (0xFF becomes 0xFFFFFFFF). Plain widening would
    // give names outside ASCII other ids.
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
  };
  size_t index = 0;
  // With an odd length the first byte goes into sum1 alone and the pairs start at index 1; three
  // bytes are one single and one pair.
  if (length % 2 != 0) {
    sum1 += sign_extended(bytes[0]);
    index = 1;
  }
  size_t words = (length - index) / 2;
  while (words > 0) {
    const size_t block = words < 358 ? words : 358;
    words -= block;
    for (size_t i = 0; i < block; ++i, index += 2) {
      sum1 += (sign_extended(bytes[index]) << 8) | sign_extended(bytes[index + 1]);
      sum2 += sum1;
    }
    sum1 = (sum1 & 0xFFFF) + (sum1 >> 16);
    sum2 = (sum2 & 0xFFFF) + (sum2 >> 16);
  }
  return ((sum2 + (sum2 >> 16)) << 16) | ((sum1 & 0xFFFF) + (sum1 >> 16));
}

const UifwkI18nFileEntry* Uifwk_I18n_SelectTable(uint32_t count, const UifwkI18nFileEntry* entries,
                                                 LocaleCode* out_locale) {
  const LocaleCode current = glue_read_locale_setting();
  if (out_locale != nullptr) *out_locale = current;
  if (count == 0 || entries == nullptr) return nullptr;
  // Entries after the first 255 are not considered.
  if (count > 255) count = 255;
  const auto code_of = [](const char* key) -> LocaleCode {
    // The key has the form "en_us"; position 2 is skipped whatever it holds. A missing or short
    // key counts as code 0.
    if (key == nullptr || strnlen(key, 5) < 5) return 0;
    return (LocaleCode{static_cast<uint8_t>(key[0])} << 24) |
           (LocaleCode{static_cast<uint8_t>(key[1])} << 16) |
           (LocaleCode{static_cast<uint8_t>(key[3])} << 8) | static_cast<uint8_t>(key[4]);
  };
  const auto usable = [](const UifwkI18nFileEntry& entry) {
    return entry.size != 0 && entry.path != nullptr;
  };
  for (uint32_t i = 0; i < count; ++i) {
    if (code_of(entries[i].locale_key) == current) {
      if (usable(entries[i])) return &entries[i];
      // An exact match without a path or size does not end the search: the language pass below
      // still runs.
      break;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    // The upper 16 bits are the language, so with en_us current (0x656E) an "en_gb" entry matches.
    // The first entry of that language decides: if it is unusable the result is null, even when a
    // later one would do.
    if ((code_of(entries[i].locale_key) >> 16) == (current >> 16)) {
      return usable(entries[i]) ? &entries[i] : nullptr;
    }
  }
  return nullptr;
}

ZvStatus Uifwk_I18n_ValidateTable(const void* blob, uint32_t size) {
  if (blob == nullptr || size <= 3) return kzv_invalid_handle;
  const auto* table = static_cast<const UifwkI18nTable*>(blob);
  const uint8_t* bytes = static_cast<const uint8_t*>(blob);
  const uint32_t count = read_u16(bytes);
  // This must come before the loop, which reads all the entries. A 16-bit count keeps the
  // arithmetic far from overflow.
  if (8 * count + 4 > size) return kzv_invalid_handle;
  for (uint32_t k = 0; k < count; ++k) {
    if (6 + 8 * count + entry_at(table, k).offset >= size) return kzv_invalid_handle;
  }
  // A zero in the last byte ensures that a text starting at any accepted offset ends inside the
  // blob.
  if (bytes[size - 1] != '\0') return kzv_invalid_handle;
  return kzv_ok;
}

int32_t Uifwk_I18n_GetTextId(const UifwkI18nTable* table, const char* name) {
  if (name == nullptr || name[0] != '_' || is_empty(table)) return -1;
  return lookup_name(table, name + 1);
}

const char* Uifwk_I18n_FindText(const UifwkI18nTable* table, uint32_t id) {
  Entry entry{};
  return prv_get_locale_table_entry(table, id, &entry) ? text_of(table, entry) : nullptr;
}

ZvStatus Uifwk_I18n_GetMaxLengthById(const UifwkI18nTable* table, uint32_t id,
                                     uint16_t* out_length) {
  Entry entry{};
  if (out_length == nullptr || !prv_get_locale_table_entry(table, id, &entry)) {
    return kzv_invalid_param;
  }
  *out_length = entry.max_length;
  return kzv_ok;
}

// Works in place: `text` is both the input and the output buffer. The incoming length counts the
// marker but must not count a terminator, because all bytes after the marker are hashed or parsed.
ZvStatus Uifwk_I18n_GetText(const UifwkI18nTable* table, uint16_t* inout_length, uint16_t size,
                            char* text) {
  if (text == nullptr || inout_length == nullptr || *inout_length < 2 ||
      (text[0] != '_' && text[0] != '~')) {
    return kzv_invalid_param;
  }
  // The view below spans the stated length, so a length beyond the buffer would read past its end.
  if (*inout_length > size) {
    ZV_Assert_Fatal(__FILE__, __LINE__, "Uifwk_I18n_GetText", "text length beyond its buffer",
                    reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  }
  const std::string_view body(text + 1, *inout_length - 1u);

  if (text[0] == '_') {
    uint32_t encoded = 0;
    // The body points into the buffer that is about to be overwritten, so the lookup has to finish
    // before the encoded id is printed.
    if (!encode_name(table, body, "Uifwk_I18n_GetText", &encoded)) return kzv_invalid_param;
    if (size < kzv_i18n_encoded_id_room) {
      log_miss("Uifwk_I18n_GetText");
      *inout_length = kzv_i18n_encoded_id_room;
      return kzv_no_mem;
    }
    // Id 0x10 becomes "~20" when it came from the app's table and "~21" when it came from the
    // system table.
    const int length = std::snprintf(text, size, "%c%x", '~', encoded);
    *inout_length = static_cast<uint16_t>(length);
    return kzv_ok;
  }

  uint32_t encoded = 0;
  if (!parse_hex(body, &encoded)) return kzv_invalid_param;
  // Odd means the system table, and halving drops that bit: 0x21 leads to system id 0x10.
  if (encoded % 2 != 0) {
    const ZvStatus status = Uifwk_I18n_CopyTextById(encoded / 2, size, text);
    if (status != kzv_ok) return status;
    *inout_length = static_cast<uint16_t>(std::strlen(text));
    return kzv_ok;
  }
  if (table == nullptr) return kzv_invalid_handle;
  const char* found = Uifwk_I18n_FindText(table, encoded / 2);
  if (found == nullptr) return kzv_invalid_handle;
  const size_t length = std::strlen(found);
  *inout_length = static_cast<uint16_t>(length);
  // The length was stored before this test, so on kzv_no_mem the caller learns the size needed,
  // less the terminator.
  if (size < length + 1) {
    log_miss("Uifwk_I18n_GetText");
    return kzv_no_mem;
  }
  std::memmove(text, found, length + 1);
  return kzv_ok;
}

ZvStatus Uifwk_I18n_GetTextMaxLength(const UifwkI18nTable* table, uint16_t* inout_length,
                                     const char* id_text) {
  if (id_text == nullptr || inout_length == nullptr || *inout_length < 2 ||
      (id_text[0] != '_' && id_text[0] != '~')) {
    return kzv_invalid_param;
  }
  // Unlike in Uifwk_I18n_GetText, the incoming length may exceed the string: the body stops at the
  // terminator.
  const std::string_view body(id_text + 1, strnlen(id_text + 1, *inout_length - 1u));
  uint32_t encoded = 0;
  if (id_text[0] == '_') {
    if (!encode_name(table, body, "Uifwk_I18n_GetTextMaxLength", &encoded)) {
      return kzv_invalid_param;
    }
  } else if (!parse_hex(body, &encoded)) {
    return kzv_invalid_param;
  }

  uint16_t max_length = 0;
  if (encoded % 2 != 0) {
    // Raised to at least the encoded id's room below, so a buffer sized from the answer can also
    // hold the "~" form on the way to the text.
    const ZvStatus status = Uifwk_I18n_GetMaxLengthById(zv::i18n::system_table(), encoded / 2, &max_length);
    if (status != kzv_ok) return status;
  } else {
    if (table == nullptr) return kzv_invalid_handle;
    const ZvStatus status = Uifwk_I18n_GetMaxLengthById(table, encoded / 2, &max_length);
    if (status != kzv_ok) return status;
  }
  *inout_length = max_length < kzv_i18n_encoded_id_room ? kzv_i18n_encoded_id_room : max_length;
  return kzv_ok;
}

ZvStatus Uifwk_I18n_CopyTextById(uint32_t id, uint16_t size, char* buffer) {
  const char* text = Uifwk_I18n_FindText(zv::i18n::system_table(), id);
  if (text == nullptr) return kzv_invalid_handle;
  if (buffer == nullptr || size == 0) return kzv_no_mem;
  std::strncpy(buffer, text, size);
  // strncpy fills the rest with zeros, so a non-zero last byte means the text did not fit. With
  // size 4, "abc" fits, while "abcd" is cut to "abc" and reported as kzv_no_mem.
  if (buffer[size - 1] != '\0') {
    buffer[size - 1] = '\0';
    return kzv_no_mem;
  }
  return kzv_ok;
}

ZvStatus Uifwk_I18n_SysLocaleGetText(uint32_t id, char* buffer, uint16_t size,
                                     uint16_t* out_length) {
  const char* text = Uifwk_I18n_FindText(zv::i18n::system_table(), id);
  if (text == nullptr) return kzv_invalid_param;
  const size_t length = std::strlen(text);
  // Set before the room test, so a call with a null buffer can ask for the length. When the text
  // does not fit, the buffer is left untouched instead of receiving a cut text.
  if (out_length != nullptr) *out_length = static_cast<uint16_t>(length);
  if (buffer == nullptr || size < length + 1) {
    log_miss("Uifwk_I18n_SysLocaleGetText");
    return kzv_no_mem;
  }
  std::memcpy(buffer, text, length + 1);
  return kzv_ok;
}
