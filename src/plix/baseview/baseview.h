#pragma once
// The baseview: the library's scrolling container, a list or a pager whose parts are stacked
// along one axis and moved together by one scroll offset, with its five part types ("baseview-
// item", "-header", "-animated-header", "-command", "-background"). Its state lives in its own
// 128-byte data block; the parts keep their flags in 4-byte data blocks.
//
// App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

// The widget handlers. "baseview-header" behaves as the item; "baseview-command" is the push
// button's handler. baseview_event: 22 (with the size line logged for an svg or use of
// another size) for an element that is not an svg or use with a 128-byte data block, 22 for a
// mode digit out of range at load or a layout that cannot be made to agree with its metrics;
// otherwise the default widget's result.
int baseview_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                   uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                   void* data);
int baseview_item_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                        uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                        void* data);
int baseview_header_event(svgml* view, ElementOffset source, ElementOffset target,
                          uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                          intptr_t argument, void* data);
int baseview_animated_header_event(svgml* view, ElementOffset source, ElementOffset target,
                                   uint32_t time_low, uint32_t time_high, int32_t code,
                                   intptr_t length, intptr_t argument, void* data);
// Ignores every event: 0.
int baseview_background_event(svgml* view, ElementOffset source, ElementOffset target,
                              uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                              intptr_t argument, void* data);

// 1 when neither a drag nor a spring runs, 0 while one does; 22 for an element that is not a
// loaded baseview.
int baseview_is_at_rest(svgml* view, ElementOffset element);
// Makes the baseview take over a gesture already in progress at (x, y): the input is reset,
// a pending long press cancelled and the pointer captured. 0; 22 for a null view or an element
// that is not a baseview.
int baseview_begin_drag(svgml* view, ElementOffset element, int32_t x, int32_t y);
// The pointer velocity along x and y in pixels per 1024 ms from the loop's touch history
// (either output may be null); speeds under 100 read as 0. 0; 22 without a loop.
int get_touch_velocity(svgml* view, int32_t* vx, int32_t* vy);
