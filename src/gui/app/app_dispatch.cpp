// A GUI app's loop and the dispatcher of its messages, which runs inside the widget library's
// loop: the window manager's messages, the launcher's lifecycle, the language notice and the
// framework's debug commands; the rest goes to the app's hooks.

#include <cstdio>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "gui/app/gui_app.h"
#include "gui/launcher/launcher.h"
#include "gui/wm/wm.h"
#include "host/support/touch_kinds.h"
#include "plix/glue/wm_message_words.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/loop/event_loop.h"
#include "plix/loop/loop_seams.h"
#include "plix/model/event_codes.h"
#include "plix/model/tree_queries.h"
#include "plix/view/view_printer.h"
#include "plix/viewload/view_list.h"
#include "plix/viewload/view_runtime.h"

namespace zv::gui {

namespace {

constexpr uint32_t assert_module = 14;
constexpr uint16_t settings_changed = 0;
constexpr uint16_t setting_locale = 1;
constexpr uint16_t slide_finished = 11;
constexpr uint16_t lifecycle_foreground = 0;
constexpr uint16_t lifecycle_background = 1;
constexpr uint16_t lifecycle_exit = 2;
constexpr int request_refresh = 3;
constexpr int request_reload_texts = 5;
constexpr uint32_t key_press = 9;
constexpr uint32_t key_release = 65;
constexpr uint32_t exit_reason_failed = 5;
// debug_view() skips views with this bit as overlays; Zv_Gui_App_AfterMessage() looks for the same
// bit to find views that are closing.
constexpr uint32_t overlay_state = plix::view_closing;
constexpr uint32_t status_not_supported = 18;

using plix::button_keys;
using plix::ButtonKey;
using plix::half_at;
using plix::word_at;

// A missing hook counts as not handled, so the caller goes on to its next step.
uint32_t call_hook(ZvGuiAppHook hook, ZvGuiAppContext& app, uint16_t type, uint16_t subtype,
                   const void* payload) {
  return hook != nullptr ? hook(&app, type, subtype, payload) : kzv_gui_not_handled;
}

void call(ZvGuiAppCallback callback, ZvGuiAppContext& app) {
  if (callback != nullptr) callback(&app);
}

// A reply that cannot be delivered is only logged; the command still counts as handled.
void answer(const void* result, size_t size) {
  if (app_services().debug_result(result, size) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_warning, "Debug command result not delivered");
  }
}

// Fills the reply with zeros up to the length asked for: size 12 gives 4 bytes of status and 8
// zeros. `size` must not exceed the 20 bytes of `result`.
void answer_status(uint32_t status, size_t size) {
  uint8_t result[20] = {};
  std::memcpy(result, &status, sizeof status);
  answer(result, size);
}

// The topmost view that is not an overlay.
svgml* debug_view(PlixContext* ui) {
  svgml* view = plix::top_view(ui);
  // The loop stops at the bottom view even when that is an overlay too, so the result is null only
  // when there is no view at all.
  while (view != nullptr && (view->state & overlay_state) != 0 && view->down != nullptr) {
    view = view->down;
  }
  return view;
}

// 0 with the view and the element (first offset when no id); 14 not found; 1 no context; or
// the test console's error for its stored arguments.
uint32_t find_debug_element(ZvGuiAppContext& app, const void* payload, svgml** out_view,
                            ElementOffset* out_element, bool* out_whole) {
  char id[64] = {};
  char ancestor[64] = {};
  // Argument 0 is the element's id and argument 1 an ancestor's. An index out of range means the
  // argument was not given and leaves its text empty; other errors go back to the caller
  // unchanged.
  for (const auto& [which, text] : {std::pair<uint32_t, char*>{0, id}, {1, ancestor}}) {
    const ZvStatus status = app_services().debug_element_arg(payload, which, text, 64);
    if (status == kzv_index_out_of_range) {
      text[0] = '\0';
    } else if (status != kzv_ok) {
      return static_cast<uint32_t>(status);
    }
  }
  if (app.ui == nullptr) return 1;
  svgml* view = debug_view(app.ui);
  if (view == nullptr) return kzv_index_out_of_range;
  *out_view = view;
  // Without an id the whole view is meant, and an ancestor, if given, is ignored.
  if (id[0] == '\0') {
    *out_element = view->first;
    *out_whole = true;
    return 0;
  }
  ElementOffset start = 0;
  // The ancestor's offset becomes the starting point of the id search. If the ancestor is not
  // found, the id is not looked for elsewhere in the view.
  if (ancestor[0] != '\0') {
    start = find_element(view, 0, 0, kplix_find_compare_start, 0, ancestor);
    if (start == plix::no_element) return kzv_index_out_of_range;
  }
  const ElementOffset found = find_element(view, start, 0, 0, 0, id);
  if (found == plix::no_element) return kzv_index_out_of_range;
  *out_element = found;
  *out_whole = false;
  return 0;
}

uint32_t dump_view(ZvGuiAppContext& app, const void* payload) {
  svgml* view = nullptr;
  ElementOffset element = 0;
  bool whole = false;
  const uint32_t found = find_debug_element(app, payload, &view, &element, &whole);
  if (found != 0) return found;
  // An empty view is refused before the file is opened for writing, so an earlier dump stays as it
  // was.
  if (view->first >= view->end) return kzv_index_out_of_range;
  // The system app's own asset folder is read-only: every dump goes to the app's data folder.
  FILE* file = glue_fopen(app.ui, "/private/data/dump.svgml", "wb");
  if (file == nullptr) return kzv_no_mem;
  const int status = whole ? print_view(file, view, 0, 0, 0) : print_view(file, view, element, 0, 0);
  (void)glue_fclose(app.ui, file);
  // Reached after the file is closed, whether printing worked or not; each printing error is
  // reported as the same status.
  return status == 0 ? 0 : kzv_index_out_of_range;
}

uint32_t handle_debug_command(ZvGuiAppContext& app, uint16_t type, uint16_t subtype,
                              const void* payload) {
  // Other message types go to the app's early hook here, which can stop them by returning handled.
  // Debug commands do not reach that hook; those with an unknown subtype return not handled and go
  // on to on_message.
  if (type != kzv_msg_debug_command) {
    return call_hook(app.desc->on_pre_message, app, type, subtype, payload);
  }
  switch (subtype) {
    case 38:
      answer_status(dump_view(app, payload), 4);
      return kzv_gui_handled;
    case 39: {
      // Word 0 is the status and words 1 to 4 the element's box. All 20 bytes are sent on failure
      // too, with the box left at zero when no element was found.
      uint32_t result[5] = {};
      svgml* view = nullptr;
      ElementOffset element = 0;
      bool whole = false;
      result[0] = find_debug_element(app, payload, &view, &element, &whole);
      if (result[0] == 0) {
        // The bounds function is optional: without one the status says not supported and the box
        // stays zero.
        const auto bounds = plix::view_render_hooks().element_bounds;
        int32_t box[4] = {};
        result[0] = bounds == nullptr ? status_not_supported
                                      : static_cast<uint32_t>(
                                            bounds(view, element, &box[0], &box[1], &box[2], &box[3]));
        std::memcpy(&result[1], box, sizeof box);
      }
      answer(result, sizeof result);
      return kzv_gui_handled;
    }
    case 41:
      // Commands without support are still answered, each with a reply of its own length, so the
      // asker gets the status and not silence.
      answer_status(status_not_supported, 12);
      return kzv_gui_handled;
    case 42:
    case 43:
    case 44:
      answer_status(status_not_supported, 4);
      return kzv_gui_handled;
    case 45:
      answer_status(status_not_supported, 16);
      return kzv_gui_handled;
    case 46: {
      uint8_t index = 0;
      // A missing payload counts as index 0.
      if (payload != nullptr) std::memcpy(&index, payload, 1);
      // Starts as the error reply and is overwritten for a valid index: 3 gives the size, peak and
      // use of the last pool, while 4 gives kzv_invalid_param and three zeros.
      uint32_t result[4] = {kzv_invalid_param, 0, 0, 0};
      if (index <= 3) {
        result[0] = 0;
        result[1] = app.uifwk.murvik.pools[index].size;
        result[2] = app.uifwk.murvik.peak[index];
        result[3] = app.uifwk.murvik.in_use[index];
      }
      answer(result, sizeof result);
      return kzv_gui_handled;
    }
    case 47:
      answer_status(status_not_supported, 8);
      return kzv_gui_handled;
    default:
      return kzv_gui_not_handled;
  }
}

// The generic path: the framework's debug commands (and the early hook), then the app's own.
uint32_t generic(ZvGuiAppContext& app, uint16_t type, uint16_t subtype, const void* payload) {
  const uint32_t debug = handle_debug_command(app, type, subtype, payload);
  if (debug == kzv_gui_handled) return debug;
  // dispatch() has already given launcher messages to on_message, so only the early hook runs for
  // them here; going on would call on_message twice.
  if (type == kzv_msg_launcher) return debug;
  return call_hook(app.desc->on_message, app, type, subtype, payload);
}

// 8, or 12 when the notice is not the locale's.
uint32_t language_step(ZvGuiAppContext& app, uint16_t subtype, const void* payload) {
  // Without a payload the setting stays 0, which is not the locale, so the notice is not handled.
  uint16_t setting = 0;
  if (payload != nullptr) std::memcpy(&setting, payload, sizeof setting);
  if (subtype != settings_changed || setting != setting_locale) return kzv_gui_not_handled;
  (void)appCommon_InitLang(&app, app.desc->translations, &app.uifwk.blob_size,
                           &app.uifwk.translation_blob);
  // Runs after the translations have been loaded again and before the view library is asked to
  // reload its texts, so what the app changes here is in place by then.
  call(app.desc->on_language_changed, app);
  (void)glue_deliver_request(app.ui, request_reload_texts);
  return kzv_gui_handled;
}

void notify_launcher(ZvGuiAppContext& app) {
  if (app.is_system != 0) {
    ZV_ASSERT_LOG(assert_module, "!priv->is_system");
    return;
  }
  ZvStatus status = kzv_ok;
  // The notice follows the app's state and not the message that led here: a failed app that is
  // sent to the foreground reports an exit with reason 5.
  switch (app.state) {
    case kzv_gui_app_state_foreground:
      status = Zv_Gui_Launcher_NotifyForeground();
      break;
    case kzv_gui_app_state_background:
      status = Zv_Gui_Launcher_NotifyBackground();
      break;
    case kzv_gui_app_state_failed:
      status = Zv_Gui_Launcher_NotifyExit(exit_reason_failed);
      break;
    default:
      ZV_ASSERT_LOG(assert_module, "false");
      return;
  }
  // A failed notice is recorded with its status, and the app carries on in its new state.
  if (status != kzv_ok) {
    const int32_t record = status;
    ASSERT_LogData(assert_module, 0, __FILE__, __LINE__, "NotifyLauncher", "kzv_ok == status",
                   &record, sizeof record);
  }
}

// 8, or 12 for a subtype that is not a lifecycle message.
uint32_t lifecycle_step(ZvGuiAppContext& app, uint16_t subtype) {
  switch (subtype) {
    case lifecycle_foreground:
      // A repeated foreground message skips the callback but still notifies the launcher. A failed
      // app keeps its failed state. The callback runs before the state changes, so it still sees
      // the old one; the background case works the same way.
      if (app.state != kzv_gui_app_state_foreground && app.state != kzv_gui_app_state_failed) {
        call(app.desc->on_foreground, app);
        app.state = kzv_gui_app_state_foreground;
      }
      notify_launcher(app);
      return kzv_gui_handled;
    case lifecycle_background:
      if (app.state != kzv_gui_app_state_background && app.state != kzv_gui_app_state_failed) {
        call(app.desc->on_background, app);
        app.state = kzv_gui_app_state_background;
      }
      notify_launcher(app);
      return kzv_gui_handled;
    case lifecycle_exit:
      // Only the first exit request starts the close; later ones are taken without effect while
      // the app is closing or about to leave its loop.
      if (app.exiting == 0 && app.closing == 0) Zv_Gui_App_Close(&app);
      return kzv_gui_handled;
    default:
      return kzv_gui_not_handled;
  }
}

// The reply depends on whether the hook's result is zero, not on whether it equals
// kzv_gui_handled.
void reply_input(const ZvWmMsg& message, uint32_t hook_result) {
  (void)Zv_WM_ReplyInput(&message, hook_result != 0 ? 1 : 2);
}

// Kinds addressed to one window: the window manager waits for some of them, and all of them
// act on the app as a whole (a close for another window would end the app).
bool needs_window(uint32_t kind) {
  switch (kind) {
    case kzv_wm_msg_draw:
    case kzv_wm_msg_prepaint:
    case kzv_wm_msg_touch:
    case kzv_wm_msg_button:
    case kzv_wm_msg_pause:
    case kzv_wm_msg_resume:
    case kzv_wm_msg_close:
    case kzv_wm_msg_focus:
    case kzv_wm_msg_aod_enter:
    case kzv_wm_msg_aod_exit:
      return true;
    // Other kinds, such as key and UI events, are taken whatever window they name.
    default:
      return false;
  }
}

uint32_t window_step(ZvGuiAppContext& app, uint16_t subtype, const void* payload,
                     uint32_t hook_result) {
  // Tested before the payload and the closing state, so the app hears of it even without a payload
  // or while it closes, and its own result is returned.
  if (subtype == slide_finished) {
    return call_hook(app.desc->on_message, app, kzv_msg_wm, subtype, payload);
  }
  if (payload == nullptr) return kzv_gui_handled;
  ZvWmMsg message{};
  // Reads a whole ZvWmMsg whatever length was received, so the caller's buffer must be at least
  // that large. Zv_Gui_App_Run() clears its buffer before each receive, so the rest of a short
  // message reads as zeros.
  std::memcpy(&message, payload, sizeof message);
  // While closing, the app waits for the close message alone and acknowledges the rest without
  // acting on it. This comes before the window check, so the close is accepted whatever target it
  // names.
  if (app.closing != 0) {
    if (message.kind == kzv_wm_msg_close) {
      app.exiting = 1;
      app.closing = 0;
    } else {
      (void)Zv_WM_AckMessage(&message);
    }
    return kzv_gui_handled;
  }
  // A request for a window the app no longer has is answered and dropped: the window manager
  // must not wait for it.
  if (needs_window(message.kind) &&
      (app.uifwk.window <= 0 || message.target != static_cast<uint32_t>(app.uifwk.window))) {
    (void)Zv_WM_AckMessage(&message);
    return kzv_gui_handled;
  }
  const ZvGuiAppDescriptor& desc = *app.desc;
  const bool system = app.is_system != 0;
  switch (message.kind) {
    case kzv_wm_msg_draw: {
      ZvWmRect rect{};
      // The rectangle itself is not used; the call's success is the condition for painting. The
      // message is acknowledged in both cases.
      if (Zv_WM_GetWindowRect(app.uifwk.window, &rect) == kzv_ok) {
        (void)glue_paint(app.ui);
        // Sent once in the app's life, after its first paint, and not for the system app.
        if (!system && app.first_frame_sent == 0) {
          (void)Zv_Gui_Launcher_NotifyFirstFrame();
          app.first_frame_sent = 1;
        }
      }
      (void)Zv_WM_AckMessage(&message);
      break;
    }
    case kzv_wm_msg_prepaint:
      (void)glue_run_timers(app.ui);
      // Runs after the timers and before the acknowledgement, so changes made by either are in
      // place when the window manager gets its answer.
      call(desc.on_pre_paint, app);
      if (app.paused != 0) (void)glue_deliver_request(app.ui, request_refresh);
      (void)Zv_WM_AckMessage(&message);
      break;
    case kzv_wm_msg_pause:
      Zv_DebugLog_Print(kzv_log_debug, "App informed of window pause");
      // The views get the pause event only on the change from running to paused, while on_pause
      // runs for each pause message. The flag is set after the callback, which can therefore still
      // tell the two cases apart.
      if (app.paused == 0) {
        if (const auto dispatch = plix::loop_seams().dispatch_input) {
          if (svgml* bottom = context_get_view_list(app.ui)) {
            (void)dispatch(bottom, 0, bottom->first, plix::ev_pause, 0, 0, 0);
          }
        }
      }
      call(desc.on_pause, app);
      app.paused = 1;
      (void)Zv_WM_AckMessage(&message);
      break;
    case kzv_wm_msg_resume:
      Zv_DebugLog_Print(kzv_log_debug, "App informed of window resume");
      call(desc.on_resume, app);
      // Must come before the flag is cleared: a resume without an earlier pause asks for no
      // refresh.
      if (!system && app.paused != 0) (void)glue_deliver_request(app.ui, request_refresh);
      app.paused = 0;
      (void)Zv_WM_AckMessage(&message);
      break;
    case kzv_wm_msg_close:
      // Ends the loop in Zv_Gui_App_Run() once this message is done. It also covers a close that
      // the app did not ask for itself.
      app.exiting = 1;
      app.closing = 0;
      break;
    case kzv_wm_msg_touch: {
      // The touch data holds x and y as half words at 0 and 2, then the kind and the time as words
      // at 4 and 8.
      const uint32_t kind = word_at(message, 4);
      const uint32_t time = word_at(message, 8);
      const int x = half_at(message, 0);
      const int y = half_at(message, 2);
      const bool known = kind == kzv_touch_kind_down || kind == kzv_touch_kind_move ||
                         kind == kzv_touch_kind_up || kind == kzv_touch_kind_hover ||
                         kind == kzv_touch_kind_cancel || kind == kzv_touch_kind_swipe_up;
      if (!known) {
        (void)Zv_WM_AckMessage(&message);
        break;
      }
      // With input disabled the touch is kept from the views, but the reply below still goes out.
      if (app.input_disabled == 0) {
        if (kind == kzv_touch_kind_down || kind == kzv_touch_kind_move) {
          (void)glue_touch(app.ui, time, x, y);
        } else if (kind == kzv_touch_kind_up) {
          (void)glue_touch_up(app.ui, time, x, y);
        } else if (kind == kzv_touch_kind_hover) {
          (void)glue_hover(app.ui, time, x, y);
        } else {
          // A cancel, or the finger-up of a system swipe: nothing pressed at the down stays
          // pressed.
          (void)glue_touch_cancel(app.ui);
        }
      }
      reply_input(message, hook_result);
      break;
    }
    case kzv_wm_msg_button: {
      const uint32_t code = word_at(message, 0);
      const ButtonKey* button = nullptr;
      // Finds the button whose press or release code matches. An unknown code leaves `button` null
      // and is acknowledged instead of getting an input reply.
      for (const ButtonKey& b : button_keys) {
        if (code == b.press || code == b.release) button = &b;
      }
      if (button == nullptr) {
        (void)Zv_WM_AckMessage(&message);
        break;
      }
      if (app.input_disabled == 0) {
        if (code == button->press) {
          (void)glue_key_down(app.ui, button->key, 0);
        } else {
          (void)glue_key_up(app.ui, button->key, 0);
        }
      }
      reply_input(message, hook_result);
      break;
    }
    case kzv_wm_msg_key: {
      if (app.input_disabled == 0) {
        const uint32_t event = word_at(message, 0);
        if (event == key_press || event == key_release) {
          // Acquire and release must stay paired around the key calls, so no return may be added
          // between them.
          app_services().gl_acquire();
          if (event == key_press) {
            (void)glue_key_down(app.ui, word_at(message, 4), word_at(message, 8));
          } else {
            (void)glue_key_up(app.ui, word_at(message, 4), word_at(message, 8));
          }
          app_services().gl_release();
        }
      }
      // The system app's on_message has already had this message in dispatch(). Other apps get it
      // now through generic(), which also runs their early hook.
      if (system) return hook_result;
      (void)generic(app, kzv_msg_wm, 0, payload);
      break;
    }
    case kzv_wm_msg_focus:
    case kzv_wm_msg_aod_enter:
    case kzv_wm_msg_aod_exit: {
      if (message.kind == kzv_wm_msg_focus) {
        static constexpr const char* focus_names[] = {"active", "frozen", "inactive"};
        const uint32_t focus = word_at(message, 0);
        // Checked before the name is looked up: 3 would read past the three names. The message
        // still goes on to the app.
        if (focus > 2) {
          ZV_ASSERT_LOG(assert_module, "focus <= 2");
        } else {
          Zv_DebugLog_Print(kzv_log_debug, "App focus changed to %s.", focus_names[focus]);
        }
      } else {
        Zv_DebugLog_Print(kzv_log_debug, "App informed of AOD mode %s.",
                          message.kind == kzv_wm_msg_aod_enter ? "enter" : "exit");
      }
      // As with keys, the system app's hook has run already; other apps are told through
      // generic().
      if (system) return hook_result;
      (void)generic(app, kzv_msg_wm, 0, payload);
      break;
    }
    case kzv_wm_msg_ui_event:
      (void)glue_deliver_request(app.ui, static_cast<int>(word_at(message, 0)));
      (void)Zv_WM_AckMessage(&message);
      break;
    default:
      (void)Zv_WM_AckMessage(&message);
      break;
  }
  // An ordinary app's hook result for keys, focus and AOD is dropped: the message counts as
  // handled here.
  return kzv_gui_handled;
}

uint32_t dispatch(ZvGuiAppContext& app, uint16_t type, uint16_t subtype, const void* payload) {
  // The system app's hooks come first and the built-in steps get only what they leave. A window
  // message that a hook handles does not reach window_step(), nor the acknowledgement or reply
  // made there.
  if (app.is_system != 0) {
    const uint32_t debug = handle_debug_command(app, type, subtype, payload);
    if (debug == kzv_gui_handled) return debug;
    const uint32_t hook = call_hook(app.desc->on_message, app, type, subtype, payload);
    if (hook == kzv_gui_handled) return hook;
    if (type == kzv_msg_settings) {
      // When the notice is not the locale's, the hook's own result is returned.
      return language_step(app, subtype, payload) == kzv_gui_handled ? kzv_gui_handled : hook;
    }
    if (type == kzv_msg_wm) return window_step(app, subtype, payload, hook);
    if (type == kzv_msg_launcher) {
      // The system app is not launched: only the exit reaches its lifecycle.
      if (subtype != lifecycle_exit) return hook;
      return lifecycle_step(app, subtype);
    }
    return hook;
  }
  // For an ordinary app the built-in step comes before on_message for settings and window
  // messages. A locale change is used up there and reaches the app through on_language_changed,
  // not on_message.
  uint32_t result = kzv_gui_not_handled;
  if (type == kzv_msg_settings) {
    result = language_step(app, subtype, payload);
    if (result != kzv_gui_handled) result = generic(app, type, subtype, payload);
  } else if (type == kzv_msg_wm) {
    result = window_step(app, subtype, payload, kzv_gui_not_handled);
  } else if (type == kzv_msg_launcher) {
    (void)call_hook(app.desc->on_message, app, type, subtype, payload);
    // The app's hook has seen the message by now, but its result is dropped, so it cannot hold
    // back a lifecycle change. An unknown subtype goes on to generic(), where only the early hook
    // is left to run.
    result = lifecycle_step(app, subtype);
    if (result != kzv_gui_handled) result = generic(app, type, subtype, payload);
  } else {
    result = generic(app, type, subtype, payload);
  }
  // A paused app keeps no overlay views.
  if (app.paused != 0 && app.ui != nullptr && context_get_loop(app.ui) != nullptr) {
    (void)purge_overlay_views(app.ui);
  }
  return result;
}

// Carries one message through the single void pointer of the loop's callback and brings the result
// back. It lives on the stack of Zv_Gui_App_HandleMessage(), so it must not be used after that
// call returns.
struct DispatchCall {
  ZvGuiAppContext* app;
  uint16_t type;
  uint16_t subtype;
  const void* payload;
  uint32_t result;
  bool ran;
};

int dispatch_in_loop(PlixContext*, int64_t, void* argument) {
  auto* call = static_cast<DispatchCall*>(argument);
  call->ran = true;
  call->result = dispatch(*call->app, call->type, call->subtype, call->payload);
  // This value is for the loop; the dispatcher's result travels in the DispatchCall.
  return 0;
}

}  // namespace

}  // namespace zv::gui

using namespace zv::gui;

uint32_t Zv_Gui_App_HandleMessage(ZvGuiAppContext* app, uint16_t type, uint16_t subtype,
                                  const void* payload) {
  ZV_VERIFY(app != nullptr);
  // The result starts as not handled, and `ran` as false, so the code below can tell a callback
  // that did not run from one that handled nothing.
  DispatchCall call{app, type, subtype, payload, kzv_gui_not_handled, false};
  (void)glue_call_in_loop(app->ui, dispatch_in_loop, &call);
  // A library that never started its loop has no loop to run the dispatcher in.
  if (!call.ran) (void)dispatch_in_loop(app->ui, 0, &call);
  return call.result;
}

void Zv_Gui_App_Close(ZvGuiAppContext* app) {
  ZV_VERIFY(app != nullptr);
  // When the delete succeeds the app stays in its loop until the window manager's close message
  // arrives. With an invalid handle there is no window to wait for, so the loop ends at once. Any
  // other status changes nothing, and a later exit request can try again.
  const ZvStatus status = Zv_WM_DeleteWindow(app->uifwk.window);
  if (status == kzv_ok) {
    app->closing = 1;
  } else if (status == kzv_invalid_handle) {
    app->exiting = 1;
  }
}

void Zv_Gui_App_AfterMessage(ZvGuiAppContext* app) {
  PlixContext* ui = app->ui;
  if (ui == nullptr || context_get_loop(ui) == nullptr) return;
  // Walks from the bottom view up. One closing view is enough to start the sweep, and the walk
  // ends there, since the sweep may remove the view it stands on.
  for (svgml* view = context_get_view_list(ui); view != nullptr; view = view->up) {
    if ((view->state & zv::plix::view_closing) != 0) {
      (void)close_finished_views(ui);
      return;
    }
  }
}

void Zv_Gui_App_Run(ZvGuiAppContext* app) {
  ZV_VERIFY(app != nullptr);
  // Entry 4 of the app's data supplies the message buffer: `block` points to it and `key` holds
  // its size in bytes.
  void* buffer = app->data[4].block;
  const auto size = static_cast<uint32_t>(app->data[4].key);
  // Tested only between messages, so the message that sets the flag is still finished in full,
  // with its sweep and check-in.
  while (app->exiting == 0) {
    uint16_t type = 0;
    uint16_t subtype = 0;
    uint32_t value = 0;
    uint8_t length = 0;
    // Clears what a longer message before this one may have left, since the handlers are not given
    // the received length.
    std::memset(buffer, 0, size);
    const ZvStatus status = Zv_Vos_MsgQueueReceive(app->queue, kzv_wait_forever, &type, &subtype,
                                                   &value, buffer, size, &length);
    if (status != kzv_ok) {
      // A failed receive is accepted only when the app is already leaving; otherwise it is fatal.
      if (app->exiting != 0) break;
      ZV_VERIFY(status == kzv_ok);
    }
    (void)Zv_Gui_App_HandleMessage(app, type, subtype, buffer);
    // Runs after the dispatcher has returned, so closing views are not swept while a handler still
    // works with them.
    Zv_Gui_App_AfterMessage(app);
    Zv_Vos_ThreadCheckIn();
  }
}
