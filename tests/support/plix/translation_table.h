#pragma once
// Translation tables for tests: a blob in the string tables' layout built from {name, maximum
// length, text} rows, and the encoded id ("~" and hexadecimal) of a name.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/i18n/string_table.h"

namespace zv::plix::test {

// A translation table blob of {name, maximum length, text} rows.
struct Row {
  std::string name;
  uint16_t max_length;
  std::string text;
};

inline uint32_t id_of(const std::string& name) {
  return fletcher32(reinterpret_cast<const uint8_t*>(name.data()), name.size()) & 0x3FFFFFFF;
}

inline std::vector<uint8_t> translation_blob(std::vector<Row> rows) {
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return id_of(a.name) < id_of(b.name); });
  std::vector<uint8_t> blob;
  const auto put16 = [&](uint16_t v) {
    blob.push_back(static_cast<uint8_t>(v));
    blob.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(static_cast<uint16_t>(rows.size()));
  put16(0);
  std::string area;
  for (const Row& r : rows) {
    const uint32_t id = id_of(r.name);
    put16(static_cast<uint16_t>(id));
    put16(static_cast<uint16_t>(id >> 16));
    put16(static_cast<uint16_t>(area.size()));
    put16(r.max_length);
    area += r.text;
    area += '\0';
  }
  put16(0);
  blob.insert(blob.end(), area.begin(), area.end());
  return blob;
}

inline std::string encoded(const std::string& name, bool system = false) {
  char text[16];
  std::snprintf(text, sizeof text, "~%x", id_of(name) * 2 + (system ? 1 : 0));
  return text;
}

}  // namespace zv::plix::test
