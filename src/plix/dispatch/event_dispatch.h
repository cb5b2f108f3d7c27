#pragma once
// Event dispatch: every event of a view travels from a source to a target (an element, the
// application -2 or the system -1). The walk goes from the target up to the first element
// with a widget type and runs that type's handler; when no element takes the event the
// view's application handler gets it. Events posted while a dispatch runs wait in the loop's
// 40-slot ring and are delivered when the outermost dispatch ends, so a handler never sees a
// posted event in the middle of another handler.
//
// Re-entrant dispatch is expected (handlers send events), but its depth is bounded: past the
// report threshold "Stack overflow" is reported and the event still goes through; past the
// hard limit, or when the thread's stack runs short, the event is refused with 14 before any
// handler runs.
//
// App thread only. Statuses: 0, 11 queue full, 12 no memory or room, 14 too deep, 17 already
// registered, 22 invalid argument or no loop.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/event_codes.h"
#include "plix/model/view.h"

// Synchronous dispatch: the handler's result; 22 for a source or target that is not -1, -2
// (0x80000000 too for the target) or an element of the view, or no loop; 14 when the dispatch
// is nested too deep.
int send_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
               uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* data);
// Deferred dispatch: 0 when delivered or queued (paint and setvalue..getmode, and any post
// made while no dispatch runs, are sent at once; a view in preload drops it); 11 when the
// ring is full and the event was dropped; 22 as send_event.
int post_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
               uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* data);
// Delivers every queued post in order, including posts made while flushing: 0, 22 no loop.
int flush_event_queue(PlixLoop* loop);
// The dispatch walk itself (no offset checks): the handler's result, 0 when nothing took the
// event or the view does not take input, 22 without a loop, 14 when nested too deep.
int call_event_handler(svgml* view, ElementOffset source, ElementOffset target,
                       uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                       intptr_t argument, void* data);

// Application widget types, in 38 slots (handler ids 0xFF2B + slot): 0; 17 when the name
// has another handler (registered or built in); 12 when the slots or the name pool are full;
// 22 for a null handler, an empty name or no loop. The same handler under the same name: 0.
int register_handler(PlixContext* context, const char* name, WidgetHandler handler);
// Frees the slot of the name (the name stays in the pool): 0, or 22 when not registered.
int unregister_handler(PlixContext* context, const char* name);

// Capture callbacks: the first free of the ten slots takes a loop handle of the element.
// 0; 22 for a null view or function, offset 0x80000000, full slots or no loop.
int add_frame_callback(svgml* view, ElementOffset offset, void* data, PlixAppHandler handler);
int add_frame_hook(svgml* view, ElementOffset offset, void* data, PlixEventHook hook);

namespace zv::plix {

// View state bits dispatch reads.
inline constexpr uint32_t view_preload = 0x8;
inline constexpr uint32_t view_takes_input = 0x400000;

// Debug flag 2: application handlers get element handles instead of offsets.
inline constexpr int debug_flag_handles = 2;

// Nesting limits of re-entrant dispatch, in bytes of stack below the thread's outermost
// dispatch. The report threshold was 10,240 bytes on 32 bits, where one nesting level (send,
// walk, handler call) takes 352 bytes of the library's frames; on x86-64 the same level takes
// 576 (544 measured with a minimal handler), so the threshold scales by 576 / 352 and still
// reports at about 30 levels. The hard limit refuses the event long before the thread's
// stack (8 MiB for app threads) is at risk; the reserve is what a handler may still use.
inline constexpr uint32_t stack_report_bytes = 10240 * 576 / 352;
inline constexpr uint32_t stack_refuse_bytes = 256 * 1024;
inline constexpr uint32_t stack_reserve_bytes = 128 * 1024;

// The loop of the view's context, or null (nothing reported).
PlixLoop* loop_of(svgml* view);
// Whether offset names an element of the view (inside its element range and a whole record).
bool is_view_element(svgml* view, ElementOffset offset);

}  // namespace zv::plix
