#pragma once
// The UI framework glue and the switcher's system-text service over the string tables and the
// seams of base/i18n/i18n_hooks.h. Until the seams are filled the locale is en_us and every
// system text lookup fails.

#include <cstdint>

#include "base/i18n/i18n_hooks.h"
#include "base/i18n/locale_codes.h"
#include "base/i18n/string_table.h"

// Numeric id of an underscore name in the system text table, or -1 (no table, empty table,
// no leading underscore, or the table lacks it).
int32_t glue_sys_text_id(const char* name);
// 0 with the entry's maximum length; 1 when the id is absent or the out pointer is null.
ZvStatus glue_sys_text_max_length(uint32_t id, uint16_t* out_length);
// Uifwk_I18n_CopyTextById's status: 0, 7 absent, 2 cut.
ZvStatus glue_sys_text_copy(uint32_t id, uint16_t size, char* buffer);

// The text of `id` in the installed system text table, or null.
const char* Switcher_GetSystemText(uint32_t id);
