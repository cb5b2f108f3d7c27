/*
 * Keeps a locale reader and a system text table in two process-wide atomic slots and answers
 * locale and text lookups from what they hold at the time.
 */
#include "base/i18n/ui_glue.h"

#include <atomic>

namespace {

std::atomic<zv::i18n::LocaleReader> s_locale_reader{nullptr};
std::atomic<const UifwkI18nTable*> s_system_table{nullptr};

}  // namespace

namespace zv::i18n {

void set_locale_reader(LocaleReader reader) { s_locale_reader.store(reader); }

// Swaps the pointer only: a lookup that has already loaded the old table goes on reading it.
void install_system_table(const UifwkI18nTable* table) { s_system_table.store(table); }

const UifwkI18nTable* system_table() { return s_system_table.load(); }

}  // namespace zv::i18n

LocaleCode glue_read_locale_setting() {
  // Loaded once, so the null test and the call use the same reader even if another thread replaces
  // it in between.
  const zv::i18n::LocaleReader reader = s_locale_reader.load();
  return reader != nullptr ? reader() : kzv_locale_en_us;
}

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
