#pragma once
// Locale codes: four lower-case letters packed big-endian, language first ("en_us" is
// 0x656E7573), and the 18 locales the system supports.

#include <cstdint>

#include "base/status.h"

using LocaleCode = uint32_t;

inline constexpr LocaleCode kzv_locale_en_us = 0x656E7573;
inline constexpr int kzv_supported_locale_count = 18;

// {count, codes}: a list of locale codes.
struct UifwkI18nLocaleList {
  uint32_t count;
  const uint32_t* codes;
};

// The 18 supported codes.
const LocaleCode* zv_supported_locales();

// True when `code` is among the list's codes.
bool Uifwk_I18n_IsLocaleInList(LocaleCode code, const UifwkI18nLocaleList* list);
// "%c%c_%c%c" into six bytes; kzv_invalid_param when `out` is null.
ZvStatus Uifwk_I18n_LocaleToString(LocaleCode code, char* out);
// The current locale when supported, else en_us.
LocaleCode Uifwk_I18n_GetSysLocale();
