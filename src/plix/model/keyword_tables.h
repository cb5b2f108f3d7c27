#pragma once
// The constant vocabularies besides elements, attributes and events: enum keywords,
// element state names, key names, colour names and theme colours. Every table is sorted by
// name in byte order; names are found by bisection, values by a scan for the first row.

#include <cstddef>
#include <cstdint>

struct PlixContext;

struct PlixNamedValue {
  const char* name;
  int32_t value;
};

namespace zv::plix {

struct NamedTable {
  const PlixNamedValue* rows;
  uint32_t count;
};

NamedTable keyword_table();
NamedTable state_name_table();
NamedTable key_name_table();
NamedTable css_color_table();
NamedTable theme_color_table();

}  // namespace zv::plix

// By name: 0x80000000 when unknown (key_code: 0x8000).
int32_t keyword_value(const char* name);
int32_t state_value(const char* name);
int32_t event_code(const char* name);
int32_t key_code(const char* name);
// By value: the first row with that value, else fallback.
const char* keyword_name(int32_t value, const char* fallback);
const char* color_name(uint32_t value, const char* fallback);
const char* key_name(int32_t code, const char* fallback);
const char* event_name(int32_t code, const char* fallback);
const char* filter_flag_name(int32_t flag, const char* fallback);

// An enum keyword into a signed byte: 0, or 22 (unknown, or outside -127..127).
int parse_enum_value(PlixContext* context, const char* text, int32_t length, int8_t* out);
int format_enum_value(PlixContext* context, int32_t value, char* output, size_t size);
