#pragma once
// The input handling: raw input of the loop's callbacks (pointer presses, moves and releases
// with their phase word, key events) and the view lifecycle events become element events. It
// picks the view that takes the input, keeps the touch history, hands pointer input to a
// capturing callback, hit-tests the view and synthesises hover, press, release, click, long
// press and context-menu events; keys go through keymaps, the focused element, shortcuts and
// the application, then tab, backtab, select, menu and back act. Every event is sent
// synchronously from the system.
//
// App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/model/view.h"

// Pointer phase words.
namespace zv::plix {
inline constexpr int32_t phase_none = 0, phase_touch = 1, phase_secondary = 2,
                         phase_long_move = 5, phase_long_start = 6, phase_long_end = 7;
inline constexpr int32_t phase_unset = static_cast<int32_t>(0x80000000u);
}  // namespace zv::plix

// The entry of the loop's callbacks: the focus view of the list takes the input (a capturing
// callback takes pointer input first). 0; 22 for a null list (not reported), no focus view or
// no loop (reported).
int dispatch_input(svgml* view_list, uint32_t time_low, uint32_t time_high, int32_t code,
                   int32_t x, int32_t y, int32_t phase);
// One view's input processing for an event addressed to the system: 0 when the view does not
// take input; 22 (reported) for a non-zero flag.
int deliver_input(svgml* view, ElementOffset element, uint32_t time_low, uint32_t time_high,
                  int32_t code, intptr_t length, intptr_t argument, void* data, int flag);
// Cancels the pointer state of every view of the context that takes input: pressed elements
// get a cancelled release, monitors and the running capture callback a release. 0; 22.
int reset_input(svgml* view);
// A failed load reaches the application as "error" (48): element none, code 48, flag 0, else
// 22 without a report.
int report_view_error(svgml* view, ElementOffset element, uint32_t time_low, uint32_t time_high,
                      int32_t code, intptr_t length, intptr_t argument, void* data, int flag);

namespace zv::plix {

// The pointer processing of one view (x, y, phase): 0.
int process_pointer(svgml* view, int64_t time, int32_t code, int32_t x, int32_t y,
                    int32_t phase);
// The next element after element in document order, around the view; element itself when
// it is the only one.
ElementOffset next_in_tab_order(svgml* view, ElementOffset element);

// Motion of the gesture widgets: a critically damped spring toward 0 (rate 16 per 1024 ms;
// velocities in pixels per 1024 ms) and the distance a fling travels.
int32_t spring_step(int32_t* position_out, int32_t* velocity_out, int32_t offset,
                    int32_t velocity, int32_t elapsed_ms);
int32_t fling_distance(int32_t velocity);

}  // namespace zv::plix
