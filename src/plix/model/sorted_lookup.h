#pragma once
// Bisection over constant tables sorted by a leading name pointer, in byte order.

#include <cstddef>
#include <cstdint>

#include "plix/model/keyword_tables.h"

// The entry whose name is exactly the length bytes of name, or null.
const void* find_sorted_entry(const void* table, uint32_t count, size_t entry_size,
                              const char* name, size_t length);
int32_t find_sorted_value(const PlixNamedValue* table, uint32_t count, const char* name,
                          size_t length, int32_t fallback);
int32_t find_sorted_value_z(const PlixNamedValue* table, uint32_t count, const char* name,
                            int32_t fallback);
