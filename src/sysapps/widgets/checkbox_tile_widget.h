#pragma once
// The checkbox tile: a check button laid out as a list tile. Its children (label, check mark,
// icons) follow the checked state through select and unselect, which the tile sends them
// through the widget-container behaviour; the check-button behaviour keeps the state in the
// tile's value word. A child that reports a new size makes the tile 36 pixels taller than that
// child, at least 88. App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

struct PlixContext;

// Registers "checkbox-tile": 0 or the registration's status (reported).
int checkbox_tile_widget_register(PlixContext* context);

// 0 or a status; 22 (reported) for an element that is not an svg or use element.
int checkbox_tile_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                        uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                        void* data);
