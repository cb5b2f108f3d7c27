#pragma once
// The event codes of the widget library, their names, the pairs of opposite events and the
// event set: up to five codes of 6 bits each in one word, ascending from the lowest field.
//
// Every code an element, a widget handler, an animation or the loop sends or tests is named
// once here; markup names them through the two tables below. The enum is unscoped on purpose:
// an event travels as an int32_t word (send_event's code, a handler's argument, an event set's
// field), and a code compares with and passes as that word without a cast. Codes 12..16, 31,
// 32 and 45..47 have no name. Users outside zv::plix write `plix::ev_load` or
// `using enum plix::EventCode;`.

#include <cstdint>

#include "plix/model/keyword_tables.h"

namespace zv::plix {

enum EventCode : int32_t {
  ev_null = 0,
  ev_reset = 1,
  ev_keydown = 2,
  ev_keyup = 3,
  ev_keypress = 4,
  ev_mousemove = 5,
  ev_mousedown = 6,
  ev_mouseup = 7,
  ev_mouseover = 8,
  ev_mouseout = 9,
  ev_click = 10,
  ev_longpress = 11,  // also "longtap"
  ev_activate = 17,
  ev_focusin = 18,
  ev_focusout = 19,
  ev_select = 20,
  ev_unselect = 21,
  ev_highlight = 22,
  ev_unhighlight = 23,
  ev_expand = 24,
  ev_collapse = 25,
  ev_enable = 26,
  ev_disable = 27,
  ev_forward = 28,
  ev_backward = 29,
  ev_custom = 30,
  ev_preload = 33,
  ev_finish = 34,
  ev_load = 35,
  ev_unload = 36,
  ev_reload = 37,
  ev_orientate = 38,
  ev_contextmenu = 39,
  ev_pause = 40,
  ev_resume = 41,
  ev_animationstart = 42,
  ev_animationend = 43,
  ev_animationiteration = 44,
  ev_error = 48,
  ev_signal = 49,
  ev_timer = 50,
  ev_paint = 51,
  ev_change = 52,
  ev_setposition = 53,
  ev_setsize = 54,
  ev_setstate = 55,
  ev_setvalue = 56,
  ev_getvalue = 57,
  ev_settext = 58,
  ev_gettext = 59,
  ev_setimage = 60,
  ev_getimage = 61,
  ev_setmode = 62,
  ev_getmode = 63,
};

// Key words of key events that the library and its widgets act on.
inline constexpr int32_t key_tab = 0x09, key_enter = 0x0D, key_select = 0x20, key_left = 0x0F51,
                         key_right = 0x0F53, key_backtab = 0x1029, key_menu = 0x2020,
                         key_back = 0x207F;

NamedTable user_event_table();      // names that markup may use
NamedTable internal_event_table();  // names only code sends

}  // namespace zv::plix

// The opposite of a paired event; 0 for the other named codes up to 41, 0x80000000 for the
// unnamed ones, and 0x80000000 after reporting 22 above 41.
int32_t paired_event(int32_t code);
// 0, or 22 for a code above 63 or a full set. Code 0 empties the set.
int eventset_add(uint32_t* set, int32_t code);
bool eventset_contains(uint32_t set, int32_t code);
void eventset_copy(uint32_t* destination, const uint32_t* source);
int32_t eventset_pop(uint32_t* set);
