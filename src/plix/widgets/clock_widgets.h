#pragma once
// The clock widget types. "clock-widget" drives a face the view author draws: it finds the
// face's parts by id (hands, digit texts, a date, an AM/PM text), turns the hands and fills the
// texts from the time of day, a fixed UTC offset, the time since a reference or the time left
// until one, and re-arms an element timer for the next second or minute (every 40 ms for the
// sweep hands). "timer-widget" is a stopwatch or countdown on top of it that a press starts
// and stops. "clock-indicator" is a small focusable text button with the local time as
// "%d:%02d" that opens its link below itself when focused.
//
// A clock element is an svg or use with a 16-byte data block (data-size 16): word 1 the parts
// found and the armed bit, word 2 the reference time in seconds (unset: the time of day; 0:
// stopped). Wall seconds come from the input handling's wall-clock seam and are broken down
// by the UI framework's local time; the sweep second hand and the milliseconds of timer
// arming read the library's clock (glue_get_time).
//
// Handlers return 0 or a status: 22 (reported) for an element of the wrong kind or size.
// App thread only, inside the library's event loop.

#include <cstdint>
#include <ctime>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

int clock_widget_event(svgml* view, ElementOffset source, ElementOffset target,
                       uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                       intptr_t argument, void* data);
int timer_widget_event(svgml* view, ElementOffset source, ElementOffset target,
                       uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                       intptr_t argument, void* data);
int clock_indicator_event(svgml* view, ElementOffset source, ElementOffset target,
                          uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                          intptr_t argument, void* data);

namespace zv::plix {

// The clock's word-1 bits.
inline constexpr uint32_t clock_timer_armed = 0x1;

// Formats the broken-down time with the strftime pattern of the element's "format" text child
// (at most 63 characters) and sets it as the element's text ("--" without a pattern or when
// nothing results): sent as settext when by_event, else through the default widget.
int clock_format_time_text(svgml* view, ElementOffset source, ElementOffset element,
                           int64_t time, intptr_t argument, bool by_event, const std::tm& when);
// Arms the element's timer for the next tick of the interval (ms): 60000 or more about half a
// second after the next minute starts, 1000 to 59999 half a second into the next interval,
// less exactly the interval. With `tracked` (a clock: the armed bit of its word 1) load and
// timer clear the bit and any other code does nothing while it is set (one timer per clock);
// untracked (a date text) the timer is always armed. Nothing is armed unless the view is the
// top input view. 0 or set_element_timer's status.
int clock_arm_timer(svgml* view, ElementOffset element, int32_t code, int64_t interval,
                    bool tracked);

}  // namespace zv::plix
