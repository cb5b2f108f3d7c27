#pragma once
// The combo button: a push button whose options are shown and hidden, and enabled and
// disabled, by its own animations; while disabled it ignores keypresses (pointer input still
// reaches it). Beside it the cog-tracking indicator: placed inside a scrolling view, it
// rolls and fades the two cogs of the combo button whose data-binding names it as the view
// scrolls.
//
// Combo button: an svg or use element; its mode holds 1 enabled or 2 disabled. Cogs are
// svg or use descendants with the id "cog-inner" or "cog-outer", each with an optional
// "move-range" rect (the path it moves along) and "cog-rotate" g (its rotation).
// Indicator: an svg or use element declaring data-size 4; its data word is the offset of
// the button it drives (0x80000000 none).
//
// Handlers return 0 or a status; a 22 that is "reported" goes through the library's error
// sink as well. App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

struct PlixContext;

// Registers "combo-button" and then "scroll-indicator-cog-tracking": 0, or 22 when either
// fails.
int combo_button_widget_register(PlixContext* context);

// Begins the element's expand (show) or collapse (hide) animations, at once and to their end
// when not animated: the status of animate_widget.
int combo_button_show_hide(svgml* view, ElementOffset element, bool show, bool animated);
// Begins the element's enable or disable animations: the status of animate_widget.
int combo_button_enable_disable(svgml* view, ElementOffset element, bool enable);

int combo_button_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data);
int scroll_indicator_cog_tracking_event(svgml* view, ElementOffset source, ElementOffset target,
                                        uint32_t time_low, uint32_t time_high, int32_t code,
                                        intptr_t length, intptr_t argument, void* data);
