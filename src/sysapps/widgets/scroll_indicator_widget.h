#pragma once
// The page dots under a scrolling container: a centred row of dots, one per page, and a
// highlight dot that slides along the row in proportion to the scroll position. A scroll
// container sends it setvalue with its scroll record {0x10010, position, view length, content
// length} (length 1, data pointing to four 32-bit words).
//
// A use or svg element without a data area: its value word keeps the page count (high 16
// bits) and the last position (low 16 bits); its mode word is the sizing: 1 the dots share the
// view length equally, anything else keeps their own widths, 0 also hides a single page's
// dot. The dots are the descendants of widget type "pagination-dot", the highlight the first
// use or svg of type "pagination-highlight-dot". App thread only, inside the library's loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

struct PlixContext;

// Registers "scroll-indicator": 0 or the registration's status.
int scroll_indicator_widget_register(PlixContext* context);

// 0 or a status: 22 (reported) for an element that is not a use or svg element or a
// setvalue without a scroll record; otherwise the default widget's result.
int scroll_indicator_event(svgml* view, ElementOffset source, ElementOffset target,
                           uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                           intptr_t argument, void* data);

// Lays out the dots for `count` pages sharing `total` (sizing 1) or at their own widths.
void prv_scroll_indicator_layout_dots(svgml* view, ElementOffset widget, int32_t count,
                                      int32_t total, int32_t sizing);
// Places the highlight on the page of `position`: 0, or 22 (reported) without a highlight.
int prv_scroll_indicator_place_highlight(svgml* view, ElementOffset widget, int32_t count,
                                         int32_t position, int32_t view_length, int32_t sizing);
