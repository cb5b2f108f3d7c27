#pragma once
// The system text table for port code that has no app context of its own: the switcher's
// translation table, which it installs when it is created. Apps look texts up from their own
// threads while the switcher may replace the table, so a lookup copies the text under the
// table's lock, and the switcher clears the table (Zv_JsPort_SetTextTable with null) before it
// frees the blob and rewrites it in place (a locale change) only through
// Zv_Bramoport_SystemText_Reload, which holds the same lock. Until a table is installed every
// lookup finds nothing.

#include <cstddef>
#include <cstdint>

#include "base/i18n/string_table.h"
#include "base/status.h"

// Installs (or with null removes) the table: the table given.
const UifwkI18nTable* Zv_Bramoport_SystemText_SetTable(const UifwkI18nTable* table);
// The switcher's name for the same setter.
void Zv_JsPort_SetTextTable(const UifwkI18nTable* table);
// Runs `rewrite` with the lock held, so that no lookup reads the table meanwhile.
void Zv_Bramoport_SystemText_Reload(void (*rewrite)(void* data), void* data);

// The numeric id of a text name, or -1 (no table, or the table has no such text).
int32_t Zv_Bramoport_SystemText_GetId(const char* name);
// Copies the text of the id, terminated and cut to `size` bytes (never half a character);
// false when there is no table or no such text (the buffer then holds the empty text).
bool Zv_Bramoport_SystemText_Get(uint32_t id, char* buffer, size_t size);
// The entry's maximum length: 0; 1 when there is no table, no such id or no output.
ZvStatus Zv_Bramoport_SystemText_GetMaxLength(uint32_t id, uint16_t* out_length);
