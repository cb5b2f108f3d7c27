#pragma once
// What the library's event loop asks of the parts above or beside it that are built apart:
// the input handling (key and pointer callbacks, the input view's pointer state), the
// animation engine and the asset monitor. One table that start-up (or a test) registers. A
// null entry is a part this build does not have:
// - no key or pointer callback: the loop registers its own, which only enters the loop and
//   runs its pass;
// - no dispatch_input, reset_input, cancel_long_press or end_key_down: the input view's
//   hover, pointer state, long press and owed keyup are left alone;
// - no advance_animations: a view's animations do not move (its next animation time is
//   cleared, so no frame is asked for it);
// - no monitor: no resource files are watched.
//
// The table is one of the library's (plix/startup/plix_library.h), which start-up fills and
// installs before any app thread runs (tests install their own), then only read. With no
// library installed every entry reads as null.

#include <cstdint>

#include "base/installable.h"

#include "plix/glue/glue_loop.h"
#include "plix/model/view.h"

namespace zv::plix {

struct LoopSeams : Installable<LoopSeams> {
  // The loop's input callbacks, registered with the glue as they are; each enters and leaves
  // the loop itself (enter_loop, leave_loop).
  PlixKeyCallback char_down;
  PlixKeyCallback char_up;
  PlixKeyCallback key_down;
  PlixKeyCallback key_up;
  PlixTouchCallback touch;
  PlixPointCallback touch_move;
  PlixPointCallback hover;
  // send_orientate: (view, orientation) → status.
  int (*orientate)(svgml* view, int orientation);
  // The pointer entry of the input handling: (view, element handle or 0, element offset,
  // event code, x, y, kind) → status. The loop sends "mousemove" (5) through it.
  int (*dispatch_input)(svgml* view, ElementHandle element, ElementOffset offset, int32_t code,
                        int32_t x, int32_t y, int32_t kind);
  // Resets a view's pointer state (pressed and hover elements).
  void (*reset_input)(svgml* view);
  // Cancels the context's pending long press.
  void (*cancel_long_press)(PlixContext* context);
  // Delivers the keyup still owed to the view.
  void (*end_key_down)(svgml* view);
  // Advances the view's animations to the time; the engine sets the view's next animation
  // time (0 when nothing is left). 0 or a status.
  int (*advance_animations)(svgml* view, int64_t time);
  // The asset monitor of a context: started by start_event_loop, stopped and joined by the
  // loop's exit before the context's parts are freed.
  int (*monitor_start)(PlixContext* context);
  void (*monitor_stop)(PlixContext* context);
};

// Replaces the installed table's entries (fatal with no library installed).
void set_loop_seams(const LoopSeams& seams);
// The installed table, or one with every entry null.
const LoopSeams& loop_seams();

}  // namespace zv::plix
