#pragma once
// The text widget types: containers (svg or use) whose text the application or the widget
// fills in, each ending with the default widget behaviour, which stores the text.
// - "dynamic-text": takes the width of its "text" child and tells its parent (setsize);
// - "dynamic-textarea": a multi-line text that expands to all its rows and collapses to its
//   value's, animated by its "expand" and "collapse" length animations when it has them;
// - "time-text": a duration in ms spread over parts named by unit ("hour-text",
//   "minute-text-tens", "elapsed-time", "sign", ...);
// - "date-text": a date formatted with the pattern of its "format" text, live (refreshed each
//   minute) while its value is unset;
// - "mixed-text": a vertical stack of blocks with a minimum height that shrinks its blocks'
//   fonts while they do not fit; not built in: a product registers it per context.
//
// Handlers return 0 or a status: 22 (reported) for an element of the wrong kind or without
// its required child. App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/lib/plix_context.h"
#include "plix/model/view.h"

int dynamic_text_event(svgml* view, ElementOffset source, ElementOffset target,
                       uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                       intptr_t argument, void* data);
int dynamic_textarea_event(svgml* view, ElementOffset source, ElementOffset target,
                           uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                           intptr_t argument, void* data);
int time_text_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                    uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                    void* data);
int date_text_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                    uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                    void* data);
int mixed_text_event(svgml* view, ElementOffset source, ElementOffset target,
                     uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                     intptr_t argument, void* data);

// Registers "mixed-text" with the context's loop: register_handler's status.
int register_mixed_text_widget(PlixContext* context);
