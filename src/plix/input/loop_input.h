#pragma once
// The loop's key and pointer callbacks: raw presses, moves and releases of the app's window
// become the library's event codes for dispatch_input. Two gestures are timed here with glue
// timers: a long press of the touch screen (500 ms; a move of more than 10 px cancels it) and
// a long hold of a hardware button (400 ms, reported as the button + 0x4000). Keys carry their
// modifiers folded in: 0x1000 shift, 0x2000 control, 0x4000 command. The debug keys are tested
// before a key reaches the app.
//
// Each callback enters the loop and, as the outermost entry, runs its pass. App thread only.

#include <cstdint>
#include <cstdio>

#include "plix/lib/plix_context.h"
#include "plix/model/view.h"

int loop_on_char_down(PlixContext* context, int64_t time, int code, int unused_1, int unused_2);
int loop_on_key_down(PlixContext* context, int64_t time, int code, int unused_1, int unused_2);
int loop_on_char_up(PlixContext* context, int64_t time, int code, int unused_1, int unused_2);
int loop_on_key_up(PlixContext* context, int64_t time, int code, int unused_1, int unused_2);
// Button 0 only: action 0 press, 1 release; button 1 press: contextmenu.
int loop_on_touch(PlixContext* context, int64_t time, int button, int action, int x, int y);
int loop_on_touch_move(PlixContext* context, int64_t time, int x, int y);
int loop_on_hover(PlixContext* context, int64_t time, int x, int y);
int loop_on_long_press_timer(PlixContext* context, int64_t time, uint64_t argument);
int loop_on_key_hold_timer(PlixContext* context, int64_t time, uint64_t argument);
// Clears the pending long press (a pending timer then does nothing): 0; 22 without a loop.
int cancel_long_press(PlixContext* context);
// "orientate" (38) to the views.
int send_orientate(PlixContext* context, int64_t time);
// The keyup still owed, to the view that stops taking input.
void end_key_down(svgml* view);

namespace zv::plix {

// The key of a key event: the code's low 12 bits with the modifiers of the key data (bit 0
// shift, bit 1 control, bit 2 command); control with a letter gives the control character.
int32_t fold_key(int code, uintptr_t key_data);
// Hardware buttons: F1..F8 and cancel, with any modifiers.
bool is_button(int32_t key);

// The debug keys of the focus view's context: true when the key was one (consumed).
bool handle_debug_key(PlixContext* context, int64_t time, int32_t key);
// Writes the display's current frame as "Screen Shot Y-M-D at h.m.s.png" into the Desktop
// folder of HOMEPATH, else HOME, else the working directory: 0, 7 when the path does not fit,
// 22 when the file cannot be opened, or the writer's status (reported).
int take_screenshot(PlixContext* context);
// What a screenshot reads besides the display's frame: the wall clock in seconds since 1970
// that names it, and the writer of the frame as PNG (null entries: the system's clock and the
// process display). Tests pin both.
struct ScreenshotSeams {
  int64_t (*wall_clock)();
  int (*write_png)(PlixContext* context, std::FILE* file);
};
void set_screenshot_seams(const ScreenshotSeams& seams);
// Seconds since 1970 by the wall clock: the seam's when one is pinned, else the system's. The
// screenshot's name and the clock widgets read it.
int64_t wall_clock_seconds();

}  // namespace zv::plix
