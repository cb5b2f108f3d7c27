#pragma once
// The tap button: a push button that tells a tap from a drag. Once the pointer has gone more
// than 20 pixels from where it went down (along x or y), the release, and any activate until
// the next press, no longer press the button. For buttons inside scrolling or swiping
// content.
//
// An svg or use element declaring data-size 24: byte 0 the moved flag, bytes 8..11 the press
// x, bytes 16..19 the press y (pointer events carry x as their length, y as their argument).
// App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

struct PlixContext;

// Registers "tap-button": 0 or the registration's status (reported).
int tap_button_widget_register(PlixContext* context);

// 0 or a status; 22 (reported) for an element that is not an svg or use element, or one
// whose declared data size is not 24 when it loads.
int tap_button_widget(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                      uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                      void* data);
