#pragma once
// The square button toggle: a radio button drawn as a square tile with a text label. Tiles
// side by side under a parent named "square-button-group" fit their labels to the label's
// width and tell each other the font size they fitted (change, 52, with the size as data),
// so that a group can share one size; the tile also plays highlight and state animations of
// its own before the radio-button behaviour handles the event.
//
// The label is the first text element with the id "text" below the tile; its fit cache (size,
// width and advance) holds the fitted width and the current font size, unset (0x8000) until
// the first fit. App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

struct PlixContext;

// Registers "square-button-toggle": 0 or the registration's status (reported).
int square_button_toggle_widget_register(PlixContext* context);

// 0 or a status; 22 (reported) for an element that is not an svg or use element.
int square_button_toggle_event(svgml* view, ElementOffset source, ElementOffset target,
                               uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                               intptr_t argument, void* data);
