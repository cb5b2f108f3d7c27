#pragma once
// The default widget behaviour: the handler of the built-in type "default-widget" and the base
// that every other widget type calls for the events it does not consume. States become
// animations and notifications of the parent, values, texts and modes a repaint and a "change"
// notification, text and image events read and write the element's own text or image (or its
// "text" or "image" child), events of named descendants bubble up to the application, and
// "a" children named "link" or "href" are followed. "static-text", "static-textarea" and
// "static-image" are exactly this; "null-type" ignores everything.
//
// App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

int default_widget_event(svgml* view, ElementOffset source, ElementOffset target,
                         uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                         intptr_t argument, void* data);
// Returns 0 for every event.
int null_widget_event(svgml* view, ElementOffset source, ElementOffset target,
                      uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                      intptr_t argument, void* data);
