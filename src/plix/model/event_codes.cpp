/*
 * Names the event codes in two sorted tables and keeps small event sets in one word. The tables go
 * out as row views, which event_code and event_name in keyword_tables.cpp search. eventset_add
 * keeps a set's codes unique, ascending and packed from the lowest field; eventset_contains and
 * eventset_pop read that layout, in which 0 marks an unused field.
 */
#include "plix/model/event_codes.h"

#include <array>

#include "plix/lib/glue_base.h"

namespace zv::plix {
namespace {

// Keep the rows in byte order and the array size equal to their number, since lookup bisects the
// whole array. Code 11 reads back as longpress, the earlier row.
constexpr std::array<PlixNamedValue, 33> user_event_rows = {{
    {"activate", 17},
    {"backward", 29},
    {"click", 10},
    {"collapse", 25},
    {"contextmenu", 39},
    {"custom", 30},
    {"disable", 27},
    {"enable", 26},
    {"expand", 24},
    {"focusin", 18},
    {"focusout", 19},
    {"forward", 28},
    {"highlight", 22},
    {"keydown", 2},
    {"keypress", 4},
    {"keyup", 3},
    {"load", 35},
    {"longpress", 11},
    {"longtap", 11},
    {"mousedown", 6},
    {"mousemove", 5},
    {"mouseout", 9},
    {"mouseover", 8},
    {"mouseup", 7},
    {"orientate", 38},
    {"pause", 40},
    {"reload", 37},
    {"reset", 1},
    {"resume", 41},
    {"select", 20},
    {"unhighlight", 23},
    {"unload", 36},
    {"unselect", 21},
}};

constexpr std::array<PlixNamedValue, 22> internal_event_rows = {{
    {"animationend", 43},
    {"animationiteration", 44},
    {"animationstart", 42},
    {"change", 52},
    {"error", 48},
    {"finish", 34},
    {"getimage", 61},
    {"getmode", 63},
    {"gettext", 59},
    {"getvalue", 57},
    {"null", 0},
    {"paint", 51},
    {"preload", 33},
    {"setimage", 60},
    {"setmode", 62},
    {"setposition", 53},
    {"setsize", 54},
    {"setstate", 55},
    {"settext", 58},
    {"setvalue", 56},
    {"signal", 49},
    {"timer", 50},
}};

constexpr uint32_t field_bits = 6;
constexpr uint32_t field_mask = 0x3F;
constexpr uint32_t set_fields = 5;

}  // namespace

NamedTable user_event_table() { return {user_event_rows.data(), user_event_rows.size()}; }
NamedTable internal_event_table() {
  return {internal_event_rows.data(), internal_event_rows.size()};
}

}  // namespace zv::plix

using namespace zv::plix;

int32_t paired_event(int32_t code) {
  constexpr std::array<std::pair<int32_t, int32_t>, 11> pairs = {{
      {2, 3}, {6, 7}, {8, 9}, {18, 19}, {20, 21}, {22, 23}, {24, 25}, {26, 27}, {28, 29},
      {35, 36}, {40, 41}}};
  if (code < 0 || code > 41) {
    glue_error(22);
    return static_cast<int32_t>(0x80000000u);
  }
  for (const auto& [a, b] : pairs) {
    if (code == a) return b;
    if (code == b) return a;
  }
  if ((code >= 12 && code <= 16) || code == 31 || code == 32) {
    return static_cast<int32_t>(0x80000000u);
  }
  return 0;
}

int eventset_add(uint32_t* set, int32_t code) {
  if (set == nullptr) return 22;
  if (code == 0) {
    *set = 0;
    return 0;
  }
  if (code < 0 || code > 63) {
    glue_error(22);
    return 22;
  }
  // Tested before the full check, so re-adding a code that a full set holds succeeds.
  if (eventset_contains(*set, code)) return 0;
  // Fields fill from the lowest, so a used fifth field means five codes. Past this test the loop
  // stops by position 4, keeping the shifts below 32.
  if ((*set >> (field_bits * (set_fields - 1))) & field_mask) {
    glue_error(22);
    return 22;
  }
  uint32_t position = 0;
  while (position < set_fields) {
    const uint32_t field = (*set >> (field_bits * position)) & field_mask;
    if (field == 0 || field > static_cast<uint32_t>(code)) break;
    ++position;
  }
  // Opens a gap at the insertion point: adding 6 to {2, 10}, word 642, gives shift 6, low 2, 10
  // moved to bit 12, and 41346.
  const uint32_t shift = field_bits * position;
  const uint32_t low = *set & ((1u << shift) - 1);
  const uint32_t high = (*set >> shift) << (shift + field_bits);
  *set = (low | (static_cast<uint32_t>(code) << shift) | high) & 0x3FFFFFFFu;
  return 0;
}

bool eventset_contains(uint32_t set, int32_t code) {
  // Unused fields read as 0, so the scan below would find code 0 in any set with room.
  if (code == 0) return set == 0;
  if (code < 0 || code > 63) return false;
  for (uint32_t i = 0; i < set_fields; ++i) {
    if (((set >> (field_bits * i)) & field_mask) == static_cast<uint32_t>(code)) return true;
  }
  return false;
}

void eventset_copy(uint32_t* destination, const uint32_t* source) {
  if (destination != nullptr && source != nullptr) *destination = *source;
}

// Removes the smallest code: 41346 gives 2 and leaves 646. An empty set gives 0, which can end a
// draining loop.
int32_t eventset_pop(uint32_t* set) {
  if (set == nullptr) return 0;
  const int32_t code = static_cast<int32_t>(*set & field_mask);
  *set >>= field_bits;
  return code;
}
