#pragma once
// Numbers and distances in the user's locale for `toLocaleString`: digit grouping, the decimal
// separator and the glyph style of the system settings. Both write a terminated text and
// return its length (0, with the empty text, when it does not fit or cannot be formatted).
//
// Glyph styles: 1 "monospace", 2 "monospace-skip-leading-1", anything else 0.

#include <cstdint>

// The number with its whole part truncated toward zero (all 64 bits of it) and its fraction
// rounded half away from zero to thousandths, trailing zeros dropped (a fraction that rounds
// up to 1 carries). Digits needing 20 characters or more, and values that are not finite,
// give the empty text.
uint32_t Zv_Bramoport_Locale_FormatNumber(char* buffer, uint32_t size, double number,
                                          uint32_t glyph_style);
// Millimetres as kilometres (metric, also when the setting cannot be read) or miles with two
// decimals.
uint32_t Zv_Bramoport_Locale_FormatDistance(char* buffer, uint32_t size, uint32_t millimetres,
                                            uint32_t glyph_style);

// The text of `name` in the app's translation table for the current language; without an app
// context the name itself; none when the app has no table or the table has no such name. The
// text lives in the table, which a language change reloads on the app's thread: copy it at once.
const char* Zv_Bramoport_I18n_GetText(const char* name);
