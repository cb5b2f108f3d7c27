/*
 * Three of these lookups fetch the installed system table anew on each call, while the copy passes
 * no table and leaves that to its callee.
 */
#include "base/i18n/system_texts.h"

int32_t glue_sys_text_id(const char* name) {
  return Uifwk_I18n_GetTextId(zv::i18n::system_table(), name);
}

ZvStatus glue_sys_text_max_length(uint32_t id, uint16_t* out_length) {
  return Uifwk_I18n_GetMaxLengthById(zv::i18n::system_table(), id, out_length);
}

ZvStatus glue_sys_text_copy(uint32_t id, uint16_t size, char* buffer) {
  return Uifwk_I18n_CopyTextById(id, size, buffer);
}

const char* Switcher_GetSystemText(uint32_t id) {
  return Uifwk_I18n_FindText(zv::i18n::system_table(), id);
}
