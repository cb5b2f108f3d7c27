#pragma once
// The two seams the string tables read through, filled at start-up by the services above
// them: the locale reader (the settings store) and the installed system text table (the
// switcher). Until they are filled the locale is en_us and there is no system text table.

#include <atomic>

#include "base/i18n/locale_codes.h"
#include "base/installable.h"

struct UifwkI18nTable;

// The current locale code; en_us unless a reader is installed that answers otherwise.
LocaleCode glue_read_locale_setting();

namespace zv::i18n {

// Answers glue_read_locale_setting; null restores the en_us default.
using LocaleReader = LocaleCode (*)();
void set_locale_reader(LocaleReader reader);

// Makes `table` the system text table (the caller keeps it alive); null removes it.
void install_system_table(const UifwkI18nTable* table);
const UifwkI18nTable* system_table();

// The hooks behind the calls above: the base context's, or a test's own while it is
// installed.
class Hooks : public Installable<Hooks> {
 public:
  Hooks() = default;
  Hooks(const Hooks&) = delete;
  Hooks& operator=(const Hooks&) = delete;

  std::atomic<LocaleReader> locale_reader{nullptr};
  std::atomic<const UifwkI18nTable*> system_table{nullptr};
};

}  // namespace zv::i18n
