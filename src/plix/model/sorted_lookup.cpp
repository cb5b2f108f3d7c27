#include "plix/model/sorted_lookup.h"

#include <cstring>

const void* find_sorted_entry(const void* table, uint32_t count, size_t entry_size,
                              const char* name, size_t length) {
  if (table == nullptr || name == nullptr || entry_size < sizeof(const char*)) return nullptr;
  // No table name holds a NUL, and the comparison below must not stop short of length.
  if (std::memchr(name, '\0', length) != nullptr) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(table);
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    const unsigned char* entry = bytes + mid * entry_size;
    const char* entry_name = nullptr;
    std::memcpy(&entry_name, entry, sizeof entry_name);
    int order = std::strncmp(entry_name, name, length);
    // Equal over length bytes: the entry must end there, else it sorts after the name.
    if (order == 0 && entry_name[length] != '\0') order = 1;
    if (order == 0) return entry;
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return nullptr;
}

int32_t find_sorted_value(const PlixNamedValue* table, uint32_t count, const char* name,
                          size_t length, int32_t fallback) {
  const void* entry = find_sorted_entry(table, count, sizeof(PlixNamedValue), name, length);
  return entry != nullptr ? static_cast<const PlixNamedValue*>(entry)->value : fallback;
}

int32_t find_sorted_value_z(const PlixNamedValue* table, uint32_t count, const char* name,
                            int32_t fallback) {
  if (name == nullptr) return fallback;
  return find_sorted_value(table, count, name, std::strlen(name), fallback);
}
