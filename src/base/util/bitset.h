#pragma once
// Fixed sets of 128 and 256 bits (app ids 0..127, permission sets). Bit n is bit n % 32 of
// word n / 32. Bit numbers past the last bit are ignored by the setters and read as 0.

#include <cstdint>

struct ZvBitset128 {
  uint32_t words[4];
};

struct ZvBitset256 {
  uint32_t words[8];
};

bool Zvutil_Bitset128_Equal(const ZvBitset128* a, const ZvBitset128* b);
bool Zvutil_Bitset128_NotEqual(const ZvBitset128* a, const ZvBitset128* b);
uint8_t Zvutil_Bitset128_Test(const ZvBitset128* set, uint32_t bit);
ZvBitset128 Zvutil_Bitset128_Empty();
void Zvutil_Bitset128_ClearAll(ZvBitset128* set);
void Zvutil_Bitset128_SetBit(ZvBitset128* set, uint32_t bit);
void Zvutil_Bitset128_ClearBit(ZvBitset128* set, uint32_t bit);
ZvBitset128 Zvutil_Bitset128_WithBit(const ZvBitset128* set, uint32_t bit);
ZvBitset128 Zvutil_Bitset128_WithoutBit(const ZvBitset128* set, uint32_t bit);
void Zvutil_Bitset128_Invert(ZvBitset128* set);
ZvBitset128 Zvutil_Bitset128_Inverted(const ZvBitset128* set);
void Zvutil_Bitset128_Or(ZvBitset128* set, const ZvBitset128* other);
ZvBitset128 Zvutil_Bitset128_OrOf(const ZvBitset128* a, const ZvBitset128* b);
void Zvutil_Bitset128_And(ZvBitset128* set, const ZvBitset128* other);
ZvBitset128 Zvutil_Bitset128_AndOf(const ZvBitset128* a, const ZvBitset128* b);
// The lowest set (clear) bit at or above `from`; -1 when there is none or `from` is past 127.
int32_t Zvutil_Bitset128_FindNextSet(const ZvBitset128* set, uint32_t from);
int32_t Zvutil_Bitset128_FindNextClear(const ZvBitset128* set, uint32_t from);
uint32_t Zvutil_Bitset128_Count(const ZvBitset128* set);
// Sets bits first..last inclusive (last comes first); nothing when first is past 127.
void Zvutil_Bitset128_SetRange(ZvBitset128* set, uint32_t last, uint32_t first);
void Zvutil_Bitset128_FromWords(ZvBitset128* set, const uint32_t* words, uint32_t count);

bool Zvutil_Bitset256_Equal(const ZvBitset256* a, const ZvBitset256* b);
bool Zvutil_Bitset256_NotEqual(const ZvBitset256* a, const ZvBitset256* b);
uint8_t Zvutil_Bitset256_Test(const ZvBitset256* set, uint32_t bit);
ZvBitset256 Zvutil_Bitset256_Empty();
void Zvutil_Bitset256_ClearAll(ZvBitset256* set);
void Zvutil_Bitset256_SetBit(ZvBitset256* set, uint32_t bit);
void Zvutil_Bitset256_ClearBit(ZvBitset256* set, uint32_t bit);
ZvBitset256 Zvutil_Bitset256_WithBit(const ZvBitset256* set, uint32_t bit);
ZvBitset256 Zvutil_Bitset256_WithoutBit(const ZvBitset256* set, uint32_t bit);
void Zvutil_Bitset256_Invert(ZvBitset256* set);
ZvBitset256 Zvutil_Bitset256_Inverted(const ZvBitset256* set);
void Zvutil_Bitset256_Or(ZvBitset256* set, const ZvBitset256* other);
ZvBitset256 Zvutil_Bitset256_OrOf(const ZvBitset256* a, const ZvBitset256* b);
void Zvutil_Bitset256_And(ZvBitset256* set, const ZvBitset256* other);
ZvBitset256 Zvutil_Bitset256_AndOf(const ZvBitset256* a, const ZvBitset256* b);
int32_t Zvutil_Bitset256_FindNextSet(const ZvBitset256* set, uint32_t from);
int32_t Zvutil_Bitset256_FindNextClear(const ZvBitset256* set, uint32_t from);
uint32_t Zvutil_Bitset256_Count(const ZvBitset256* set);
void Zvutil_Bitset256_SetRange(ZvBitset256* set, uint32_t last, uint32_t first);
void Zvutil_Bitset256_FromWords(ZvBitset256* set, const uint32_t* words, uint32_t count);
