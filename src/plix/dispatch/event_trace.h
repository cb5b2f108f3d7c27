#pragma once
// Two small services of the event machinery. The tracers that a developer switches on for a
// view (its trace hook): the event tracer prints one line for every event that reaches an
// element or the application, the callback tracer a block for every event handed to the
// application, restarting the profiling clock. And the removal side of the loop's ten capture
// slots: in-use slots stay together at the front, so removing one moves the later ones down
// (and the running chain's cursor with them).
//
// App thread only.

#include <cstddef>
#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

// The event tracer, recognised by identity as a view's trace hook: one line
// "PLIX: %18s %30s --> %-30s (%s,%s,%s)"; 0.
int trace_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                void* data);
// The callback tracer: its block of lines, then the profiling tables restart; 0.
int trace_callback(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                   uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                   void* data);
// The event tracer under another name, and a tracer that prints nothing; both 0.
int trace_event_hook(svgml* view, ElementOffset source, ElementOffset target,
                     uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                     intptr_t argument, void* data);
int trace_nothing(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                  uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                  void* data);

// Removes the first capture slot of the view whose element is this one: 0, also when there is
// none; 22 (reported) for a null view, an unset element or no loop.
int cancel_frame_callback(svgml* view, ElementOffset element);
// Removes every capture slot of the view: 0; 22 (reported) for a null view or no loop.
int cancel_view_frame_callbacks(svgml* view);

namespace zv::plix {

// A trace number: "UNDEF" for 0x80000000, "%04X:%04X" above 0xFFFF in magnitude, "%04X" from
// 1024, else "%d"; of the low 32 bits. Writes at most size - 1 characters.
void format_trace_number(intptr_t value, char* out, size_t size);
// A trace name: the element's id string (the view's path for the application), cut to its
// last 30 characters.
const char* trace_name(svgml* view, ElementOffset element);

}  // namespace zv::plix
