#pragma once
// The tumblerview: a baseview of numbers (a time or number picker's wheel) that pads each
// number with leading zeros up to a fixed number of digits. The zeros go to their own text, so
// that a view can style them apart from the digits.
//
// Markup: the tumblerview is a baseview (an svg or use element declaring data-size 128); a var
// "leading-zero-limit" below it gives the number of digits (1 to 4; any other value pads
// nothing); each item holds a text "value" (the digits) and a text "leading-zeroes". When an
// item's value text changes, its zeros text gets what the number lacks of the limit; a value
// that is long enough leaves the zeros as they were.
//
// App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

struct PlixContext;

// Registers "tumblerview": 0 or the registration's status (reported).
int tumblerview_widget_register(PlixContext* context);

// The baseview's status (its non-zero statuses at once, before any padding).
int tumblerview_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                      uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                      void* data);
