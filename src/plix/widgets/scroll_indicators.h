#pragma once
// Scroll indicators: what a baseview shows of where its content is. The baseview sends each
// indicator its scroll range (setvalue with the four-word record {0x10010, position, visible
// extent, total extent}); a scrollbar moves and sizes its thumb through its "position" and
// "size" length animations, and a row of page dots selects the dot of the current page.
// Showing and hiding are the indicators' own enable and disable animations.
//
// App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/model/view.h"

// "scroll-indicator-scrollbar": 22 (reported) for a target that is not a use element, a
// setvalue without a scroll range or a "mode" whose units digit is above 2 at load; 0 for
// mousemove and setvalue; otherwise the default widget's result.
int scroll_indicator_scrollbar_event(svgml* view, ElementOffset source, ElementOffset target,
                                     uint32_t time_low, uint32_t time_high, int32_t code,
                                     intptr_t length, intptr_t argument, void* data);
// "scroll-indicator-pages": 22 (reported) for a setvalue without a scroll range or on a
// target that is not an svg or use element; 0 for mousemove; otherwise the default widget's
// result.
int scroll_indicator_pages_event(svgml* view, ElementOffset source, ElementOffset target,
                                 uint32_t time_low, uint32_t time_high, int32_t code,
                                 intptr_t length, intptr_t argument, void* data);
