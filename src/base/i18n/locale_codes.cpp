/*
 * Holds the supported locales and checks codes against them. The current locale comes from the
 * installed reader on each call and is not cached here, so a changed setting shows at the next
 * call.
 */
#include "base/i18n/locale_codes.h"

#include <array>

#include "base/i18n/i18n_hooks.h"

namespace {

// The order is not numeric (id_id follows no_no), so the list has to be searched from end to end.
constexpr std::array<LocaleCode, kzv_supported_locale_count> s_supported{
    0x6461646B,  // da_dk
    0x64656465,  // de_de
    0x656E7573,  // en_us
    0x65736573,  // es_es
    0x66696669,  // fi_fi
    0x66726672,  // fr_fr
    0x69746974,  // it_it
    0x6A616A70,  // ja_jp
    0x6B6F6B72,  // ko_kr
    0x6E6C6E6C,  // nl_nl
    0x6E6F6E6F,  // no_no
    0x69646964,  // id_id
    0x70746272,  // pt_br
    0x726F726F,  // ro_ro
    0x72757275,  // ru_ru
    0x73767365,  // sv_se
    0x7A68636E,  // zh_cn
    0x7A687477,  // zh_tw
};

}  // namespace

const LocaleCode* zv_supported_locales() { return s_supported.data(); }

bool Uifwk_I18n_IsLocaleInList(LocaleCode code, const UifwkI18nLocaleList* list) {
  if (list == nullptr || list->codes == nullptr) return false;
  for (uint32_t i = 0; i < list->count; ++i) {
    if (list->codes[i] == code) return true;
  }
  return false;
}

ZvStatus Uifwk_I18n_LocaleToString(LocaleCode code, char* out) {
  if (out == nullptr) return kzv_invalid_param;
  // The casts keep the low byte of each shift: 0x6A616A70 gives 'j', 'a', then after the
  // underscore 'j', 'p'.
  out[0] = static_cast<char>(code >> 24);
  out[1] = static_cast<char>(code >> 16);
  out[2] = '_';
  out[3] = static_cast<char>(code >> 8);
  out[4] = static_cast<char>(code);
  out[5] = '\0';
  return kzv_ok;
}

LocaleCode Uifwk_I18n_GetSysLocale() {
  const UifwkI18nLocaleList supported{kzv_supported_locale_count, s_supported.data()};
  const LocaleCode current = glue_read_locale_setting();
  // The reader may return a code outside the list; callers of this function still get a supported
  // one.
  return Uifwk_I18n_IsLocaleInList(current, &supported) ? current : kzv_locale_en_us;
}
