#pragma once
// The UI framework glue and the switcher's system-text service, as far as the string tables
// need them. Two seams stand where later services plug in: the locale reader (the settings
// store) and the installed system text table (the switcher). Until they are filled the
// locale is en_us and every system text lookup fails.

#include <cstdint>

#include "base/i18n/locale_codes.h"
#include "base/i18n/string_table.h"

// The current locale code; en_us unless a reader is installed that answers otherwise.
LocaleCode glue_read_locale_setting();
// Numeric id of an underscore name in the system text table, or -1 (no table, empty table,
// no leading underscore, or the table lacks it).
int32_t glue_sys_text_id(const char* name);
// 0 with the entry's maximum length; 1 when the id is absent or the out pointer is null.
ZvStatus glue_sys_text_max_length(uint32_t id, uint16_t* out_length);
// Uifwk_I18n_CopyTextById's status: 0, 7 absent, 2 cut.
ZvStatus glue_sys_text_copy(uint32_t id, uint16_t size, char* buffer);

// The text of `id` in the installed system text table, or null.
const char* Switcher_GetSystemText(uint32_t id);

namespace zv::i18n {

// Answers glue_read_locale_setting; null restores the en_us default.
using LocaleReader = LocaleCode (*)();
void set_locale_reader(LocaleReader reader);

// Makes `table` the system text table (the caller keeps it alive); null removes it.
void install_system_table(const UifwkI18nTable* table);
const UifwkI18nTable* system_table();

}  // namespace zv::i18n
