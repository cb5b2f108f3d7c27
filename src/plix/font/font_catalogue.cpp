/*
 * Holds the constant font tables, namely the font files, the alias names, and the faces and
 * fallback files for each locale, and hands them out through read-only accessors. A separate
 * function packs a locale code into an integer key. Nothing is built at run time, so the accessors
 * need no set-up and their results stay valid for the whole run.
 */
#include "plix/font/font_catalogue.h"

namespace {

// Adjacent string literals join at compile time, so each entry is one full path relative to the
// working directory.
#define ZV_FONT_DIR "./Resources/fonts/"

constexpr const char* catalogue[] = {
    ZV_FONT_DIR "NotoColorEmoji.ttf",
    ZV_FONT_DIR "NotoSansCJK-Light.ttf",
    ZV_FONT_DIR "NotoSansCJKjp-Light.otf",
    ZV_FONT_DIR "NotoSansCJKkr-Light.otf",
    ZV_FONT_DIR "NotoSansCJKsc-Light.otf",
    ZV_FONT_DIR "NotoSansCJKtc-Light.otf",
    ZV_FONT_DIR "OpenSans-Bold.ttf",
    ZV_FONT_DIR "OpenSans-BoldItalic.ttf",
    ZV_FONT_DIR "OpenSans-CondBold.ttf",
    ZV_FONT_DIR "OpenSans-CondLight.ttf",
    ZV_FONT_DIR "OpenSans-CondLightItalic.ttf",
    ZV_FONT_DIR "OpenSans-ExtraBold.ttf",
    ZV_FONT_DIR "OpenSans-ExtraBoldItalic.ttf",
    ZV_FONT_DIR "OpenSans-Italic.ttf",
    ZV_FONT_DIR "OpenSans-Light.ttf",
    ZV_FONT_DIR "OpenSans-LightItalic.ttf",
    ZV_FONT_DIR "OpenSans-Regular.ttf",
    ZV_FONT_DIR "OpenSans-Semibold.ttf",
    ZV_FONT_DIR "OpenSans-SemiboldItalic.ttf",
};

// Every locale falls back to the CJK face and the emoji.
constexpr const char* fallbacks[] = {
    ZV_FONT_DIR "NotoSansCJK-Light.ttf",
    ZV_FONT_DIR "NotoColorEmoji.ttf",
};

#undef ZV_FONT_DIR

// Listed in the same order as the five faces of a locale entry below; reorder both together.
constexpr std::array<const char*, kzv_font_alias_count> aliases = {
    "System-Light", "System-Regular", "System-Bold", "System-Sharp", "System-SharpBold"};

// The default family's book, regular, bold, sharp and sharp bold faces. Open Sans has no
// sharp cut: the sharp aliases take its regular and bold faces.
#define ZV_DEFAULT_FAMILY \
  { "OpenSans-Light", "OpenSans-Regular", "OpenSans-Bold", "OpenSans-Regular", "OpenSans-Bold" }
// One face fills all five places, so bold and sharp text in these locales uses the same light
// face.
#define ZV_CJK(name) \
  { name, name, name, name, name }

// Faces are named without directory or extension, unlike the fallbacks, which are full paths. A
// row beyond kzv_font_locale_count fails to compile, but a missing one leaves an empty entry at
// the end.
constexpr std::array<FontLocaleEntry, kzv_font_locale_count> locales = {{
    {ZV_DEFAULT_FAMILY, fallbacks, "en_us", 2},
    {ZV_DEFAULT_FAMILY, fallbacks, "fr_fr", 2},
    {ZV_DEFAULT_FAMILY, fallbacks, "it_it", 2},
    {ZV_DEFAULT_FAMILY, fallbacks, "de_de", 2},
    {ZV_DEFAULT_FAMILY, fallbacks, "es_es", 2},
    {ZV_CJK("NotoSansCJKsc-Light"), fallbacks, "zh_cn", 2},
    {ZV_CJK("NotoSansCJKjp-Light"), fallbacks, "ja_jp", 2},
    {ZV_CJK("NotoSansCJKkr-Light"), fallbacks, "ko_kr", 2},
    {ZV_DEFAULT_FAMILY, fallbacks, "sv_se", 2},
    {ZV_DEFAULT_FAMILY, fallbacks, "nl_nl", 2},
    {ZV_CJK("NotoSansCJKtc-Light"), fallbacks, "zh_tw", 2},
    {ZV_DEFAULT_FAMILY, fallbacks, "fi_fi", 2},
    {ZV_DEFAULT_FAMILY, fallbacks, "da_dk", 2},
    {ZV_DEFAULT_FAMILY, fallbacks, "no_no", 2},
    {{"OpenSans-Light", "OpenSans-Regular", "OpenSans-Bold", "OpenSans-Regular", "OpenSans-Bold"},
     fallbacks, "ru_ru", 2},
    {ZV_DEFAULT_FAMILY, fallbacks, "ro_ro", 2},
    {ZV_DEFAULT_FAMILY, fallbacks, "id_id", 2},
    {ZV_DEFAULT_FAMILY, fallbacks, "pt_br", 2},
}};

#undef ZV_DEFAULT_FAMILY
#undef ZV_CJK

}  // namespace

std::span<const char* const> font_catalogue_files() { return catalogue; }

const std::array<const char*, kzv_font_alias_count>& font_aliases() { return aliases; }

const std::array<FontLocaleEntry, kzv_font_locale_count>& font_locales() { return locales; }

// Packs the two letters on each side of the separator and skips index 2, so "en_us" gives
// 0x656E7573 and "en-us" the same. The code must have at least five characters, and case matters.
uint32_t font_locale_key(const char* code) {
  // Going through uint8_t stops a negative char from sign-extending over the other bytes.
  const auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(code[i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(3) << 8 | byte(4);
}
