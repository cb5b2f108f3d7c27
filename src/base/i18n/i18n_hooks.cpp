#include "base/i18n/i18n_hooks.h"

#include <atomic>

namespace {

std::atomic<zv::i18n::LocaleReader> s_locale_reader{nullptr};
std::atomic<const UifwkI18nTable*> s_system_table{nullptr};

}  // namespace

namespace zv::i18n {

void set_locale_reader(LocaleReader reader) { s_locale_reader.store(reader); }

void install_system_table(const UifwkI18nTable* table) { s_system_table.store(table); }

const UifwkI18nTable* system_table() { return s_system_table.load(); }

}  // namespace zv::i18n

LocaleCode glue_read_locale_setting() {
  const zv::i18n::LocaleReader reader = s_locale_reader.load();
  return reader != nullptr ? reader() : kzv_locale_en_us;
}
