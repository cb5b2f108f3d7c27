#pragma once
// The cycleview: shows one of its items at a time, stacked vertically and endless. A tap (or
// activate, or a space or enter key) moves on to the next item and setvalue to a given one,
// always forward: past the last item comes the first again. The move is a critically damped
// spring driven by element timers every 10 ms. When the item covering the vertical centre
// changes, the item that left gets setstate 21, the one that came setstate 20, and the
// cycleview's parent hears select (20) with the new centre index as data.
//
// An svg or use element declaring data-size 48, 32-bit words: flags (bit 1 while animating;
// 0x80000000 until the first event), item count, 64-bit start time of the animation, its
// offset and velocity at that time, the current index (grows while moving forward, reduced
// modulo the count when an animation ends), the centre index (0x80000000 none), then 16 unused
// bytes. Its value attribute is the index shown first; its height is one item slot.
//
// Items are the svg or use elements of type "cycleview-item" below it in document order, not
// looking into defs, symbol or mask elements, hidden svg or use elements or items. An item with
// no svg or use child that is displayed hides itself at load, and so drops out.
// App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

struct PlixContext;

// Register "cycleview" and "cycleview-item": 0 or the registration's status (reported).
int cycleview_widget_register(PlixContext* context);
int cycleview_item_widget_register(PlixContext* context);

// 0 or a status; 22 (reported) for an element that is not an svg or use element of data-size
// 48. setvalue: data the index to go to, argument bit 1 at once; getvalue: the shown index
// modulo the item count (0 without items) into the data.
int cycleview_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                    uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                    void* data);
// The baseview item's behaviour, after hiding an item without displayed content at load.
int cycleview_item_event(svgml* view, ElementOffset source, ElementOffset target,
                         uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                         intptr_t argument, void* data);
