#pragma once
// Fixed-point helpers for the Q formats in use (Q4 altitude, Q7 speed and accuracy, Q14
// minutes of arc): rounding to decimal parts and text, and a rounding division. Products are
// taken in 64 bits and halves round up.

#include <cstdint>

// Unsigned Q4 rounded to tenths. Either output may be null.
void Zv_Math_Q4ToDecimal1(uint32_t value, uint32_t* out_integer, uint32_t* out_tenths);
// Unsigned Q7 rounded to hundredths.
void Zv_Math_Q7ToDecimal2(uint32_t value, uint32_t* out_integer, uint32_t* out_hundredths);
// Unsigned Q14 rounded to ten-thousandths.
void Zv_Math_Q14ToDecimal4(uint32_t value, uint32_t* out_integer,
                           uint32_t* out_ten_thousandths);
// Signed Q14 as decimal text with four decimals ("-0.5000"); returns the terminating NUL.
// A buffer too small for the text is a broken invariant (fatal).
char* Zv_Math_Q14ToText4(int32_t value, uint8_t size, char* buffer);
// a / b rounded half away from zero; b == 0 is a broken invariant (fatal).
int32_t Zv_Math_DivRound(int32_t a, int32_t b);
