#pragma once
// The marquee text: one line of text that, when wider than the widget, scrolls sideways in a
// loop with a second copy following it after a separator, so that the line seems endless.
//
// An svg or use element declaring data-size 16: the start time of the current scroll cycle
// (0: none begun), the scroll distance (minus the text's and the separator's width when the
// text is wider than the widget, else 0), the state (26 scrolling enabled, 27 disabled) and
// the tick flags (bit 0: a tick timer is pending). Mode 1 starts with scrolling disabled; the
// value is the speed in pixels per second (0 or less, or unset: 120). Below the widget: a g
// "group" moved sideways, holding the text "text", its text "copy" and the rect "separator".
// App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

struct PlixContext;

// Registers "marquee-text-widget": 0 or the registration's status.
int marquee_text_widget_register(PlixContext* context);

// 0 or a status: 22 (reported) for an element that is not an svg or use element or has no
// "group"; 22 (logged, not reported) for a data size other than 16.
int marquee_text_widget_event(svgml* view, ElementOffset source, ElementOffset target,
                              uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                              intptr_t argument, void* data);

// Sets the text (length 0x80000000: up to the terminator). Static: the text is cut with an
// ellipsis at the widget's full width and scrolling is disabled; otherwise the text is
// clipped, ready to scroll. 0 or the first failing call's status.
int marquee_text_set_text(svgml* view, ElementOffset element, int32_t length, const char* text,
                          bool static_text);
// Enables scrolling unless the text was last set static.
int marquee_text_animate(svgml* view, ElementOffset element);
