#pragma once
// The layout and container widget types: aligned content, the horizontal spring, the widget
// container, the application widget and the popup dialog ("layout" is the radio button and
// "command-bar" the default widget, unchanged). App thread only, inside the library's loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

int aligned_content_event(svgml* view, ElementOffset source, ElementOffset target,
                          uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                          intptr_t argument, void* data);
int horizontal_spring_event(svgml* view, ElementOffset source, ElementOffset target,
                            uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                            intptr_t argument, void* data);
int widget_container_event(svgml* view, ElementOffset source, ElementOffset target,
                           uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                           intptr_t argument, void* data);
int application_widget_event(svgml* view, ElementOffset source, ElementOffset target,
                             uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                             intptr_t argument, void* data);
int popup_dialog_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data);

namespace zv::plix {

// Where an element of a row starts, as the horizontal spring places itself: the row is the
// nearest ancestor (from the parent up) whose system events are enabled; walking it in
// document order from its first child to `element`, an element with system events enabled
// is a cell (not entered) and any other is entered. The last cell before `element` gives
// its x plus its width, pixel and percentage parts added apart, the relative marks of both
// kept. 0 with *out_x written; 2 when there is no row or no cell before the element
// (*out_x untouched); 22 for a null view or an element that is not there.
int row_position_after_previous(svgml* view, ElementOffset element, uint32_t* out_x);

}  // namespace zv::plix
