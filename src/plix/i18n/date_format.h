#pragma once
// Date formatting by pattern, like strftime but with the system's conventions: month and day
// names, AM/PM texts and the time separator from the system texts of the current locale, the
// 12/24-hour choice from the clock-type setting (a failed read is the 12-hour clock), names
// cut to one or two characters (modifiers 1 and 2) and upper-cased (suffixes U and u).

#include <cstddef>
#include <ctime>

struct PlixContext;

// Bytes written (terminator not counted); the output is always terminated. No buffer or size 0
// gives 0 and writes nothing; a null pattern or time writes the empty text and gives 0. A
// conversion that does not fit adds nothing.
size_t glue_strftime(PlixContext* context, char* buffer, size_t size, const char* pattern,
                     const struct tm* time);
// One conversion ("%", a modifier, a letter and a suffix) at *pattern into output (room bytes
// with the terminator): the bytes written; *pattern moves past the conversion.
size_t _formatConversion(PlixContext* context, char* output, size_t room, const char** pattern,
                         const struct tm* time);
