#pragma once
// A uniform random number from the C library's generator, which start-up seeds.

#include <cstdint>

// 0 to n inclusive; n above 0x7FFF is fatal.
uint16_t Zv_Random_Get(uint16_t n);
