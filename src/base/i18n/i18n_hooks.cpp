/*
 * Publishes and reads both hooks through atomics, so replacing one while another thread reads it
 * is no data race.
 */
#include "base/i18n/i18n_hooks.h"


namespace zv::i18n {

void set_locale_reader(LocaleReader reader) { Hooks::the().locale_reader.store(reader); }

void install_system_table(const UifwkI18nTable* table) { Hooks::the().system_table.store(table); }

const UifwkI18nTable* system_table() { return Hooks::the().system_table.load(); }

}  // namespace zv::i18n

LocaleCode glue_read_locale_setting() {
  // One load serves both the test and the call, so a concurrent reset to null cannot come between
  // them.
  const zv::i18n::LocaleReader reader = zv::i18n::Hooks::the().locale_reader.load();
  return reader != nullptr ? reader() : kzv_locale_en_us;
}
