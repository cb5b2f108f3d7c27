#pragma once
// The installed font files, the family aliases and the font of every supported locale.
// Which files are installed, the default family's faces and the emoji file are deployment
// data; the build prepares exactly these files into Resources/fonts/ of the runtime tree.

#include <array>
#include <cstdint>
#include <span>

inline constexpr int kzv_font_alias_count = 5;
inline constexpr int kzv_font_locale_count = 18;

struct FontLocaleEntry {
  const char* substitutes[kzv_font_alias_count];  // PostScript names, in alias order
  const char* const* fallback_files;
  char locale[6];  // "en_us"
  uint32_t fallback_count;
};

// The catalogue paths, in ascending byte order of file name.
std::span<const char* const> font_catalogue_files();
// "System-Light", "System-Regular", "System-Bold", "System-Sharp", "System-SharpBold".
const std::array<const char*, kzv_font_alias_count>& font_aliases();
const std::array<FontLocaleEntry, kzv_font_locale_count>& font_locales();
// Characters 0, 1, 3 and 4 of a locale code packed big-endian ("en_us" -> 'enus').
uint32_t font_locale_key(const char* code);
