#pragma once
// The library's own bounded formatter, so that its text is the same on every platform, and
// the 64-bit ratio of the frame statistics.
//
// Conversions as vsnprintf's, with these differences: the flag "'" groups the digits of d, i
// and u in threes with ','; h formats 32 bits (no narrowing); d, i and u print the digit 0 for
// the value 0 even with precision 0; s and c pad with '0' under the '0' flag; p and P print
// "0x" and lower-case hex of the pointer, and "0" for null; f and F round half up on the
// binary value; e, E, g, G, a, A, n and any other letter print the letter and take no
// argument. l, z, t and p read 64 bits, ll and j too; L is accepted and ignored.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The length of the complete output (terminator not counted), fitted or not. At most size - 1
// characters are stored; the output is terminated when size > 0.
int vprint_to_buffer(char* buffer, size_t size, const char* format, va_list args);

// whole and fraction (in 1/s units, rounded to nearest) of (a * b) / (c * d): 1, or 0 with the
// outputs untouched when a product, the scaled remainder or the whole part overflows, or
// when the divisor or the scale is 0.
int ratio64(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint32_t s, uint32_t* out_whole,
            uint32_t* out_fraction);
