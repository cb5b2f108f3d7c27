#pragma once
// Per-locale string tables. A table is a blob loaded whole into memory (little-endian):
//   u16 count, 2 bytes not read,
//   count entries of {u32 id, u16 text offset, u16 maximum length}, sorted by id,
//   the text area of NUL-terminated UTF-8 texts; entry k's text starts at
//   6 + 8 * count + offset, and the blob's last byte is a NUL.
// A text is named "_name" in views; its numeric id is fletcher32 of the name (without the
// underscore) masked to 30 bits. The encoded id "~%x" is the id times two, plus 1 for a text of
// the system text table.
//
// Statuses: 0 success, 1 bad argument or text absent, 2 buffer too small, 7 no table or id
// absent (malformed for Uifwk_I18n_ValidateTable).

#include <cstddef>
#include <cstdint>

#include "base/i18n/locale_codes.h"
#include "base/status.h"

// The blob's header; the entries and texts follow it.
struct UifwkI18nTable {
  uint16_t count;
  uint16_t reserved;
};

// One file of an app's translation list: {"en_us", blob size, blob path}.
struct UifwkI18nFileEntry {
  const char* locale_key;
  uint32_t size;
  const char* path;
};

inline constexpr uint16_t kzv_i18n_encoded_id_room = 10;

// Fletcher-32 over big-endian 16-bit words of sign-extended bytes.
uint32_t fletcher32(const uint8_t* bytes, size_t length);

// The entry to load for the current locale (exact match, else the first entry of the same
// language), or null; out_locale (may be null) receives the current locale.
const UifwkI18nFileEntry* Uifwk_I18n_SelectTable(uint32_t count, const UifwkI18nFileEntry* entries,
                                                 LocaleCode* out_locale);
ZvStatus Uifwk_I18n_ValidateTable(const void* blob, uint32_t size);
int32_t Uifwk_I18n_GetTextId(const UifwkI18nTable* table, const char* name);
const char* Uifwk_I18n_FindText(const UifwkI18nTable* table, uint32_t id);
ZvStatus Uifwk_I18n_GetMaxLengthById(const UifwkI18nTable* table, uint32_t id,
                                     uint16_t* out_length);
// Resolves the id text of *inout_length characters held in `text` (a buffer of `size` bytes):
// a name becomes its encoded id, an encoded id becomes its text. *inout_length larger than
// `size` is fatal.
ZvStatus Uifwk_I18n_GetText(const UifwkI18nTable* table, uint16_t* inout_length, uint16_t size,
                            char* text);
// The buffer length the text named by `id_text` (*inout_length characters) needs, at least 10.
ZvStatus Uifwk_I18n_GetTextMaxLength(const UifwkI18nTable* table, uint16_t* inout_length,
                                     const char* id_text);
// Copies a system text (0, 7 absent, 2 cut; the copy is always terminated).
ZvStatus Uifwk_I18n_CopyTextById(uint32_t id, uint16_t size, char* buffer);
// Copies a system text (0, 1 absent, 2 does not fit: nothing copied).
ZvStatus Uifwk_I18n_SysLocaleGetText(uint32_t id, char* buffer, uint16_t size,
                                     uint16_t* out_length);
