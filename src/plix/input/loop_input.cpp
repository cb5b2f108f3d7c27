// The loop's input callbacks and the debug keys. The gesture state lives in the context's
// loop record: the pointer, the long-press deadline (0 none, 1 fired, else the time it fires)
// and whether its timer is armed, the held button, its press time and hold state, and the key
// whose keyup is still owed.

#include "plix/input/loop_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/sys/assert.h"
#include "base/vos/time.h"
#include "plix/dispatch/element_access.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/event_trace.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/draw/display.h"
#include "plix/gfx/graphics.h"
#include "plix/glue/glue_loop.h"
#include "plix/input/input_handling.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/murvik_time.h"
#include "plix/lib/platform.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/loop/event_loop.h"
#include "plix/view/memory_reports.h"
#include "plix/view/view_printer.h"
#include "plix/viewload/view_list.h"
#include "plix/anim/animation_engine.h"

namespace zv::plix {
namespace {

// Raw keys, touches, hovers and timer ticks become event codes for the views, and debug keys are
// answered on the spot. The loop_on_ callbacks defined here hand a lambda to in_loop, which gives
// it the loop record they share. Presses write that record; later moves, releases and timers read
// it to choose the event to send. Events for the view list leave through dispatch, while
// deliver_to_focus and end_key_down address one view directly. A running timer is not cancelled:
// when it fires it checks the record and either acts, does nothing or arms itself again.
constexpr int64_t long_press_ms = 500;
constexpr int64_t hold_ms = 400;
constexpr int32_t move_slop = 10;
constexpr int32_t modifier_bits = 0x7000;
// Shares its bit with the command modifier: button 4030 (0xFBE) held long is reported as 0x4FBE,
// the code it would also have with command down.
constexpr int32_t long_hold = 0x4000;

// For key events x carries the key and y and phase stay 0; for pointer events x and y are the
// position.
int dispatch(PlixContext* context, int64_t time, int32_t code, int32_t x, int32_t y,
             int32_t phase) {
  return dispatch_input(context->view_list, time_low(time), time_high(time), code, x, y, phase);
}

// Runs body inside the loop; the outermost entry runs the pass.
template <typename Body>
int in_loop(PlixContext* context, int64_t time, Body&& body) {
  int outermost = 0;
  PlixLoop* loop = enter_loop(context, &outermost);
  if (loop == nullptr) return kplix_invalid;
  // A return inside body leaves only the lambda, so a callback that stops early still reaches
  // leave_loop below.
  body(*loop);
  if (outermost != 0) leave_loop(context, loop, time);
  return 0;
}

// Callers pass 500 or a remainder above 10, so the narrowing to 32 unsigned bits does not meet a
// negative delay.
void arm_long_press(PlixContext* context, PlixLoop& loop, int64_t delay) {
  loop.long_press_timer = 1;
  // A refused timer leaves nothing armed, or the context would never long-press again.
  if (glue_set_timer(context, static_cast<uint32_t>(delay), loop_on_long_press_timer, 0) != 0) {
    loop.long_press_timer = 0;
  }
}

// Each axis is tested alone and the limit itself still counts as still: from a press at (100,
// 100), (110, 110) is within the slop and (111, 100) is beyond it.
bool beyond_slop(const PlixLoop& loop, int32_t x, int32_t y) {
  return std::abs(x - loop.press_x) > move_slop || std::abs(y - loop.press_y) > move_slop;
}

void handle_key_up(PlixContext* context, PlixLoop& loop, int64_t time) {
  // held_key is still set only if the hold timer has not reported the button, so this is the short
  // press. It goes out before the keyup.
  if (loop.held_key != 0 && is_button(static_cast<int32_t>(loop.held_key))) {
    static_cast<void>(dispatch(context, time, ev_keypress, static_cast<int32_t>(loop.held_key), 0, 0));
  }
  if (loop.key_down_code != 0) {
    const auto code = static_cast<int32_t>(loop.key_down_code);
    // Cleared before the dispatch, so a handler that gets to end_key_down finds no keyup owed and
    // does not send a second one.
    loop.key_down_code = 0;
    static_cast<void>(dispatch(context, time, ev_keyup, code, 0, 0));
  }
  loop.held_key = 0;
  loop.hold_state = 0;
}

// A plain character sends its keypress at once and again for each repeat. A button waits: released
// early it sends keypress from handle_key_up, held for 400 ms it sends the long code from
// loop_on_key_hold_timer, and in neither case both.
void handle_key_down(PlixContext* context, PlixLoop& loop, int64_t time, int code) {
  const int32_t key = fold_key(code, glue_get_key_data(context));
  // Another key ends the wait of a held button, which is reported as a short press before the new
  // key is handled. The state is cleared first, so the timer still running finds no held button.
  if (loop.held_key != 0 && static_cast<int32_t>(loop.held_key) != key) {
    const auto held = static_cast<int32_t>(loop.held_key);
    loop.held_key = 0;
    loop.hold_state = 0;
    static_cast<void>(dispatch(context, time, ev_keypress, held, 0, 0));
  }
  // Tested before key_down_code is set, so a consumed debug key sends neither keydown nor keypress
  // and leaves no keyup owed.
  if (find_focus_view(context->view_list) != nullptr && handle_debug_key(context, time, key)) {
    return;
  }
  // Repeats of a key that is down send no further keydown. The code stored here is the one the
  // keyup will carry, even if other keys follow before the release.
  if (loop.key_down_code == 0) {
    loop.key_down_code = static_cast<uint32_t>(key);
    static_cast<void>(dispatch(context, time, ev_keydown, key, 0, 0));
  }
  if (!is_button(key)) {
    static_cast<void>(dispatch(context, time, ev_keypress, key, 0, 0));
    return;
  }
  // Repeats of a held button stop here. hold_state stays 1 after the long hold was reported, so
  // repeats that arrive before the release cannot start a second hold.
  if (loop.hold_state == 1) return;
  loop.held_key = static_cast<uint32_t>(key);
  loop.hold_state = 1;
  loop.key_press_time = time;
  // Without a timer the button is reported as a short press on release.
  static_cast<void>(glue_set_timer(context, hold_ms, loop_on_key_hold_timer, 0));
}

ScreenshotSeams s_screenshot{};

int write_frame(PlixContext* context, std::FILE* file) {
  if (s_screenshot.write_png != nullptr) return s_screenshot.write_png(context, file);
  return write_screen_png(static_cast<PlixGraphics*>(context->graphics), file);
}

void say(const char* message) { log_line("PLIX: %s", message); }

// The debug key's code: with shift, a letter is compared without its case bit.
int32_t debug_code(int32_t key) {
  // Without shift the key is compared as it is. With shift, 0x5061 and 0x5041 both become 0x5041,
  // so the switch needs one case whichever letter case the platform delivers.
  if ((key & 0x1000) == 0) return key;
  const int32_t letter = key & 0xFFF;
  if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) {
    return (key & ~0xFFF) | (letter & ~0x20);
  }
  return key;
}

// Text only: the keys themselves are the cases of handle_debug_key, so a change to one has to be
// made in the other too.
constexpr const char* help_lines[] = {
    "Debug keys:",
    "         cmd + a          autotest application views",
    " shift + cmd + a          toggle autotest on/off",
    "         cmd + d          start draw test",
    "         cmd + g          toggle grid on/off",
    "         cmd + k          print debug keys",
    "         cmd + m          print memory pool usage",
    "         cmd + p          print view xml",
    " shift + cmd + p          print view memory usage",
    " shift + cmd + r          reload view",
    "  ctrl + cmd + r          rotate view",
    "         cmd + s          save screenshot",
    " shift + cmd + s          enable sleep",
    "  ctrl + cmd + s          disable sleep",
    "         cmd + t          toggle event traces on/off",
    " shift + cmd + t          toggle callback traces on/off",
    "         cmd + enter      pause/resume clock",
    "         cmd + right      step clock forward",
    "         cmd + left       step clock backward",
    "         cmd + backspace  remove topmost view",
};

// Goes past dispatch and its view list to the one view given, at that view's activation position.
void deliver_to_focus(svgml* view, int64_t time, int32_t code) {
  static_cast<void>(deliver_input(view, view->first, time_low(time), time_high(time), code,
                                  view->mem->activation_x, view->mem->activation_y,
                                  reinterpret_cast<void*>(uintptr_t{0x80000000u}), 0));
}

}  // namespace

int64_t wall_clock_seconds() {
  if (s_screenshot.wall_clock != nullptr) return s_screenshot.wall_clock();
  return Zv_Vos_TimeGetUtcSec(nullptr);
}

int32_t fold_key(int code, uintptr_t key_data) {
  int32_t key = code & 0xFFF;
  if ((key_data & 0x2) != 0 && ((key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z'))) {
    // Keeps the low five bits, so either letter case gives 1 to 26. Control and command with 'r'
    // (0x72) gives 0x12 and then 0x6012, the value handle_debug_key tests for.
    key &= 0x1F;
  }
  if ((key_data & 0x1) != 0) key |= 0x1000;
  if ((key_data & 0x2) != 0) key |= 0x2000;
  if ((key_data & 0x4) != 0) key |= 0x4000;
  return key;
}

// The modifiers are masked off first. Control with a letter reaches 26 at most, so it cannot be
// mistaken for 27.
bool is_button(int32_t key) {
  const int32_t bare = key & 0xFFF;
  return (bare >= 4030 && bare <= 4037) || bare == 27;
}

// Replaces both entries together; a null one brings back the default for that entry.
// wall_clock_seconds follows the change too, not just screenshots.
void set_screenshot_seams(const ScreenshotSeams& seams) { s_screenshot = seams; }

// Builds the full path first, then paints, then opens the file, so a path that does not fit costs
// neither a repaint nor an empty file.
int take_screenshot(PlixContext* context) {
  constexpr size_t path_size = 256;
  char path[path_size];
  const char* home = std::getenv("HOMEPATH");
  if (home == nullptr) home = std::getenv("HOME");
  const int folder = home != nullptr ? std::snprintf(path, path_size, "%s/Desktop/", home)
                                     : std::snprintf(path, path_size, "%s", "");
  // snprintf returns the length it wanted, so a cut path shows up here. Passing the test leaves at
  // least two bytes for the name that is appended at this offset.
  if (folder < 0 || static_cast<size_t>(folder) >= path_size - 1) return glue_error(kplix_does_not_fit);
  const auto now = static_cast<uint32_t>(wall_clock_seconds());
  ZvGuiMurvikTm local{};
  static_cast<void>(ZvGui_MurvikTime_Localtime(&now, &local));
  const size_t used = static_cast<size_t>(folder);
  const int name = std::snprintf(path + used, path_size - used,
                                 "Screen Shot %d-%d-%d at %d.%d.%d.png", local.tm_year + 1900,
                                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                 local.tm_sec);
  if (name < 0 || used + static_cast<size_t>(name) >= path_size) return glue_error(kplix_does_not_fit);
  // The frame is drawn, then read back before any swap: keys already hold the GL lock.
  static_cast<void>(loop_on_paint(context, glue_get_time(context)));
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return glue_error(kplix_invalid);
  int status = write_frame(context, file);
  // Buffered bytes may only be written at the close, so a failed close counts as a failed picture.
  // An earlier error from the writer keeps its own status.
  if (std::fclose(file) != 0 && status == 0) status = kplix_invalid;
  if (status != 0) {
    std::remove(path);  // no partial picture is left behind
    return glue_error(status);
  }
  return 0;
}

// Cases that only set message share the reporting and the redraw after the switch. Returning
// false, without a focus view or for an unlisted key, lets handle_key_down go on and send the key
// to the app.
bool handle_debug_key(PlixContext* context, int64_t time, int32_t key) {
  svgml* view = find_focus_view(context->view_list);
  if (view == nullptr) return false;
  PlixLoop* loop = loop_of(view);
  const char* message = nullptr;
  bool help = false;
  switch (debug_code(key)) {
    case 0x4061:
      message =
          "Cannot start autotest (compiled WITHOUT_AUTOTEST or WITHOUT_FILES or WITHOUT_PNG or "
          "WITHOUT_PRINT_SVGML)";
      break;
    case 0x5041:
      message = "Cannot toggle autotest on/off (compiled WITHOUT_AUTOTEST)";
      break;
    case 0x4063:
    case 0x5043:
    case 0x406D:  // memory pools: nothing to print on this platform
      break;
    case 0x4064: {
      if (static_cast<int32_t>(context->property_12) < 1) {
        static_cast<void>(context_set_property(context, 12, 500));
      }
      static_cast<void>(set_debug_flag(context, 20, 1));
      static_cast<void>(set_debug_flag(context, 11, 1));
      message = "Draw test started";
      break;
    }
    case 0x4067:
      static_cast<void>(set_debug_flag(context, 17, test_debug_flag(context, 17) == 0 ? 1 : 0));
      break;
    case 0x406B:
      for (const char* line : help_lines) say(line);
      help = true;
      break;
    case 0x4070:
      log_line("PLIX: print %s", view->mem->path);
      static_cast<void>(print_view(stdout, view, 0, 0, 0));
      std::fflush(stdout);
      break;
    case 0x5050:
      static_cast<void>(print_view_memory_report(view));
      print_view_list(view);
      break;
    case 0x5052:
      deliver_to_focus(view, time, ev_reload);
      message = "View reloaded";
      break;
    case 0x6012: {
      const auto* display = static_cast<PlixDisplay*>(context->display);
      // Read before the event goes out, because handling it may change the display's size. A
      // display of 1280 by 720 is wide and reports portrait; a square or absent one reports
      // landscape.
      const bool wide = display != nullptr && display->width > display->height;
      static_cast<void>(send_orientate(context, time));
      message = wide ? "Changed to portrait orientation" : "Changed to landscape orientation";
      break;
    }
    case 0x4073:
      if (const int status = take_screenshot(context); status != 0) {
        log_line("PLIX: Screenshot failed (%d)", status);
      } else {
        message = "Screenshot saved to desktop";
      }
      break;
    case 0x5053:
      deliver_to_focus(view, time, ev_pause);
      message = "Pause event sent";
      break;
    case 0x6013:
      deliver_to_focus(view, time, ev_resume);
      message = "Resume event sent";
      break;
    case 0x4074: {
      const auto tracer = reinterpret_cast<PlixViewFunction>(trace_event);
      // Event and callback traces share the view's single trace_hook. Turning one on replaces the
      // other, and a toggle turns off only when its own tracer is installed.
      const bool on = view->mem->trace_hook != tracer;
      view->mem->trace_hook = on ? tracer : nullptr;
      message = on ? "Event trace enabled" : "Event traces disabled";
      break;
    }
    case 0x5054: {
      const auto tracer = reinterpret_cast<PlixViewFunction>(trace_callback);
      const bool on = view->mem->trace_hook != tracer;
      // The profile is reset when callback traces are switched off by this key, not when the event
      // tracer takes over the hook.
      if (!on) static_cast<void>(profile_reset());
      view->mem->trace_hook = on ? tracer : nullptr;
      message = on ? "Callback trace enabled" : "Callback traces disabled";
      break;
    }
    case 0x400D:
      // A frozen time of 0 means the clock is running. Step 0 lets it run again and step 1 freezes
      // it; the arrow cases below use 1 and -1.
      if (context_frozen_time(context) != 0) {
        static_cast<void>(context_step_clock(context, 0));
        message = "Clock resumed";
      } else {
        static_cast<void>(context_step_clock(context, 1));
        message = "Clock paused";
      }
      break;
    case 0x4F53:
      static_cast<void>(context_step_clock(context, 1));
      break;
    case 0x4F51:
      static_cast<void>(context_step_clock(context, -1));
      break;
    default:
      return false;
  }
  if (message != nullptr) say(message);
  static_cast<void>(glue_invalidate(context));
  // From handle_key_down a waiting button has already been sent as a short press, so what is left
  // to clear is mainly the hold_state of a button whose long hold was reported. Printing the help
  // leaves both fields alone.
  if (!help && loop != nullptr) {
    loop->held_key = 0;
    loop->hold_state = 0;
  }
  return true;
}

}  // namespace zv::plix

using namespace zv::plix;

int loop_on_char_down(PlixContext* context, int64_t time, int code, int, int) {
  return in_loop(context, time, [&](PlixLoop& loop) {
    // Without views the key is dropped, but the loop is still entered and left.
    if (context->view_list != nullptr) handle_key_down(context, loop, time, code);
  });
}

int loop_on_key_down(PlixContext* context, int64_t time, int code, int, int) {
  return in_loop(context, time,
                 [&](PlixLoop& loop) { handle_key_down(context, loop, time, code); });
}

int loop_on_key_up(PlixContext* context, int64_t time, int, int, int) {
  return in_loop(context, time, [&](PlixLoop& loop) { handle_key_up(context, loop, time); });
}

int loop_on_char_up(PlixContext* context, int64_t time, int, int, int) {
  return in_loop(context, time, [&](PlixLoop& loop) {
    handle_key_up(context, loop, time);
    // Typing hides the pointer highlight until the pointer moves again.
    svgml* view = find_focus_view(context->view_list);
    // The flag makes this happen once: further typing returns here while it is set.
    if (view == nullptr || view->mem->hover_suspended != 0) return;
    view->mem->hover_suspended = 1;
    const ElementOffset hover = view->mem->input_state[1];
    // input_state[1] keeps its value; only the mouseout animations of that element are started,
    // and no mouseout event is dispatched from here.
    if (hover != no_element) static_cast<void>(trigger_animations(view, hover, time, ev_mouseout, 0));
  });
}

int loop_on_touch(PlixContext* context, int64_t time, int button, int action, int x, int y) {
  return in_loop(context, time, [&](PlixLoop& loop) {
    loop.pointer_x = x;
    loop.pointer_y = y;
    if (button == 0 && action == 0) {
      loop.pointer_down = 1;
      loop.long_press_deadline = time + long_press_ms;
      loop.press_x = static_cast<int16_t>(x);
      loop.press_y = static_cast<int16_t>(y);
      // A timer left from an earlier press is reused. Press at 1000, release, press again at 1300:
      // the first timer fires at 1500, finds the deadline 1800 and arms itself for the remaining
      // 300 ms.
      if (loop.long_press_timer == 0) arm_long_press(context, loop, long_press_ms);
      static_cast<void>(dispatch(context, time, ev_mousedown, x, y, phase_touch));
    } else if (button == 0 && action == 1) {
      loop.pointer_down = 0;
      // Read before the deadline is reset. Once the long press has fired, its mouseup has already
      // been sent by the timer, so the release ends the long press instead.
      const bool fired = loop.long_press_deadline == 1;
      loop.long_press_deadline = 0;
      static_cast<void>(fired ? dispatch(context, time, ev_longpress, x, y, phase_long_end)
                              : dispatch(context, time, ev_mouseup, x, y, phase_touch));
    } else if (button == 1 && action == 0) {
      static_cast<void>(dispatch(context, time, ev_contextmenu, x, y, phase_secondary));
    }
  });
}

int loop_on_touch_move(PlixContext* context, int64_t time, int x, int y) {
  return in_loop(context, time, [&](PlixLoop& loop) {
    loop.pointer_down = 1;
    loop.pointer_x = x;
    loop.pointer_y = y;
    // After the long press has fired, moves belong to it and are not sent as mousemove, however
    // far they go.
    if (loop.long_press_deadline == 1) {
      static_cast<void>(dispatch(context, time, ev_longpress, x, y, phase_long_move));
      return;
    }
    // Only the deadline is dropped; the timer keeps running and finds 0. Returning to the press
    // position does not bring the long press back.
    if (loop.long_press_deadline > 1 && beyond_slop(loop, x, y)) loop.long_press_deadline = 0;
    static_cast<void>(dispatch(context, time, ev_mousemove, x, y, phase_touch));
  });
}

int loop_on_hover(PlixContext* context, int64_t time, int x, int y) {
  return in_loop(context, time, [&](PlixLoop& loop) {
    loop.pointer_down = 0;
    loop.pointer_x = x;
    loop.pointer_y = y;
    // Hover moves are swallowed while a fired long press has not yet been ended by a release or by
    // cancel_long_press.
    if (loop.long_press_deadline == 1) return;
    if (loop.long_press_deadline > 1 && beyond_slop(loop, x, y)) loop.long_press_deadline = 0;
    static_cast<void>(dispatch(context, time, ev_mousemove, x, y, phase_none));
  });
}

int loop_on_long_press_timer(PlixContext* context, int64_t time, uint64_t) {
  return in_loop(context, time, [&](PlixLoop& loop) {
    // The timer has been used up, so the flag is cleared before any return; otherwise the next
    // press would wait for a timer that no longer runs.
    loop.long_press_timer = 0;
    if (loop.long_press_deadline <= 1) return;
    // A timer up to 10 ms early is accepted: with a deadline of 1500, 1490 fires and 1489 arms
    // another 11 ms.
    if (time + 10 >= loop.long_press_deadline) {
      loop.long_press_deadline = 1;
      // The press is ended before the long press starts, both at the place of the press and not at
      // the pointer's latest position.
      static_cast<void>(dispatch(context, time, ev_mouseup, loop.press_x, loop.press_y, phase_none));
      static_cast<void>(
          dispatch(context, time, ev_longpress, loop.press_x, loop.press_y, phase_long_start));
    } else {
      arm_long_press(context, loop, loop.long_press_deadline - time);
    }
  });
}

int loop_on_key_hold_timer(PlixContext* context, int64_t time, uint64_t) {
  return in_loop(context, time, [&](PlixLoop& loop) {
    const auto held = static_cast<int32_t>(loop.held_key);
    // A button that was released, or replaced by another key, leaves nothing to report.
    if (held == 0 || !is_button(held & ~modifier_bits) || loop.hold_state != 1) return;
    const int64_t due = loop.key_press_time + hold_ms;
    // The timer may belong to an earlier press of a button. For a press at 2000 it is due at 2400,
    // so firing at 2100 waits another 300 ms.
    if (time + 10 < due) {
      static_cast<void>(glue_set_timer(context, static_cast<uint32_t>(due - time),
                                       loop_on_key_hold_timer, 0));
      return;
    }
    // Clearing held_key keeps handle_key_up from adding a short press; hold_state is left at 1 so
    // that repeats stay quiet until the release.
    loop.held_key = 0;
    static_cast<void>(dispatch(context, time, ev_keypress, held | long_hold, 0, 0));
  });
}

int cancel_long_press(PlixContext* context) {
  PlixLoop* loop = context != nullptr ? context_get_loop(context) : nullptr;
  if (loop == nullptr) return glue_error(kplix_invalid);
  // This also forgets a long press that has already fired, after which moves and the release are
  // sent as ordinary mousemove and mouseup.
  loop->long_press_deadline = 0;
  return 0;
}

int send_orientate(PlixContext* context, int64_t time) {
  if (context == nullptr || context->view_list == nullptr) return kplix_invalid;
  return dispatch(context, time, ev_orientate, 0, 0, 0);
}

void end_key_down(svgml* view) {
  PlixLoop* loop = view != nullptr ? loop_of(view) : nullptr;
  if (loop == nullptr) return;
  if (loop->key_down_code != 0) {
    const auto code = static_cast<intptr_t>(loop->key_down_code);
    loop->key_down_code = 0;
    static_cast<void>(deliver_input(view, view->first, 0, 0x80000000u, ev_keyup, code, 0, nullptr, 0));
  }
  // A button still waiting keeps its state, so its timer or release can still report it.
  if (loop->held_key == 0) loop->hold_state = 0;
}
