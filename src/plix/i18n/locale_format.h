#pragma once
// Locale formatting for apps and system apps: digit grouping and decimal separator from the
// system settings, distances in kilometres or miles with two decimals, the time separator, a
// short relative age, and the optional digit substitution (style 1: every ASCII digit d
// becomes the code d - 0x20; style 2: the same except a '1' first in the buffer).
//
// Every function terminates what it writes and returns the bytes written (0 when the result
// did not fit). A separator that is a space is written as U+202F. Settings that cannot be read
// are logged and replaced by '.', ',' and 3; a missing time separator by ':'.

#include <cstdint>

uint32_t Zvapps_Lib_LocaleFormatInteger(char* buffer, uint32_t size, int32_t value,
                                        uint32_t digit_style);
uint32_t Zvapps_Lib_LocaleFormatUnsigned(char* buffer, uint32_t size, uint32_t value,
                                         uint32_t digit_style);
// unit 1: kilometres; anything else: miles.
uint32_t Zvapps_Lib_LocaleFormatDistance(char* buffer, uint32_t size, uint32_t millimetres,
                                         uint32_t digit_style, uint32_t unit);
// Hundredths of a kilometre or mile, rounded half up.
uint32_t Zvapps_Lib_LocaleDistanceHundredths(uint32_t millimetres, uint32_t unit);
uint32_t Zvapps_Lib_LocaleDecimalSeparator(char* buffer, uint32_t size);
// A buffer too small gives 0 and is left untouched.
uint32_t Zvapps_Lib_LocaleTimeSeparator(char* buffer, uint32_t size);
// text: an optional '-' and `length` characters (integer digits, then when fraction_length > 0
// a '.' and the fraction, fraction_length characters with the point).
uint32_t Zvapps_Lib_LocaleGroupDigits(const char* text, uint32_t length, uint32_t fraction_length,
                                      char* buffer, uint32_t size, uint32_t digit_style);
void Zvapps_Lib_LocaleApplyDigitStyle(char* buffer, uint32_t size, uint32_t style);
// 0 done, 1 no buffer or size 0, 3 a text is missing or did not fit (the buffer is then
// terminated where that text would have begun).
uint32_t Zvapps_Lib_LocaleFormatAge(uint32_t age_seconds, char* buffer, uint32_t size);
