// The built-in push, link-text, command, check, toggle, radio, delay, long-press, swipe-back and
// panorama-view buttons, and the input forwarding of overlay views.
//
// Buttons keep their state in their own element: selectable ones in "value", the swipe-back
// button its gesture record in its data area. Records may move when the store is edited from
// a handler that runs synchronously (an application handler reached by a send), so every step
// looks its record up again after a call that dispatches.

#include "plix/widgets/buttons.h"

#include <algorithm>

#include "plix/dispatch/inherited_state.h"
#include "plix/input/default_widget.h"
#include "plix/input/input_handling.h"
#include "plix/input/loop_input.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/loop/event_loop.h"
#include "plix/widgets/builtin_widgets.h"
#include "plix/widgets/buttons_internal.h"

namespace zv::plix {
namespace {

using namespace widgets;

// The command id that a command button may not act on itself: command_button_event passes it to
// the focused element when that is a different one.
constexpr int32_t select_command = 6;

// One handler call's arguments in a bundle, so that the steps below can rewrite code, length,
// argument and data before passing the event on. The view, source, target and times stay as they
// came. take_key edits the caller's copy in place, while push works on a copy of its own.
struct Event {
  svgml* view;
  ElementOffset source;
  ElementOffset target;
  uint32_t time_low;
  uint32_t time_high;
  int32_t code;
  intptr_t length;
  intptr_t argument;
  void* data;

  int to_default() const {
    return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                                data);
  }
  // An event of the button's own, through the default behaviour (the button as source, so
  // that it is not taken for a descendant's notification).
  int own(int32_t own_code, intptr_t own_length, intptr_t own_argument, void* own_data) const {
    return default_widget_event(view, target, target, time_low, time_high, own_code, own_length,
                                own_argument, own_data);
  }
};

// A target whose record has gone yields 0 rather than an error, so an activation still goes on,
// with 0 as its command.
int32_t command_id(svgml* view, ElementOffset target) {
  const uint8_t* r = record_of(view, target);
  return r != nullptr ? command_id_by_name(view, load_u16(r + at_id)) : 0;
}

// ---- Push button --------------------------------------------------------------------------

bool activation_key(int32_t key) { return key == key_select || key == key_enter; }

// The push button's steps 2 to 5, for a target that exists.
int push(Event e) {
  bool activates = e.code == ev_click || e.code == ev_activate;
  // Select and enter have their key word zeroed on all three key events, which marks the key as
  // used, but only the keypress activates; otherwise one press could activate several times.
  // Another key returns 0 with its word intact and does not reach the default behaviour from here.
  if (e.code == ev_keydown || e.code == ev_keyup || e.code == ev_keypress) {
    int32_t* word = key_word(e.data);
    if (!activation_key(key_of(e.length, e.data))) return 0;  // not ours: not consumed
    if (word != nullptr) *word = 0;
    if (e.code != ev_keypress) return 0;
    // length may still hold the key code, since key_of reads it there when data is no address, so
    // it must not travel on with the activation.
    e.length = unset;
    e.argument = unset;
    activates = true;
  }
  if (!activates) return e.to_default();
  e.code = ev_activate;
  e.data = data_word(command_id(e.view, e.target));
  return e.to_default();
}

// ---- Selectable buttons -------------------------------------------------------------------

enum class Selectable { Command, Check, Radio };

// The value word, an unset value read as 0 and stored so.
int32_t load_value(svgml* view, ElementOffset target) {
  // A missing record or an element without "value" reads as 0. An unset word is overwritten with
  // 0, so even a plain read such as get_value can change the record.
  uint8_t* r = record_of(view, target);
  const uint32_t at = r != nullptr ? position_of(r, "value") : unset_word;
  if (at == unset_word) return 0;
  if (load_u32(r + at) == unset_word) store_u32(r + at, 0);
  return static_cast<int32_t>(load_u32(r + at));
}
// Does nothing when the record or its "value" is missing. The position is looked up again on each
// call because callers dispatch events between calls.
void store_value(svgml* view, ElementOffset target, int32_t value) {
  uint8_t* r = record_of(view, target);
  const uint32_t at = r != nullptr ? position_of(r, "value") : unset_word;
  if (at != unset_word) store_u32(r + at, static_cast<uint32_t>(value));
}

// The look follows the value: "setstate" for a "setvalue" that asks for it (argument bit 0 or
// 1), else "select" or "unselect".
int notify_value(const Event& e, Selectable kind, int32_t value) {
  // With argument 1 and value 1 a setvalue becomes "setstate" with state_selected (20); with
  // argument 4 both low bits are 0 and "select" is sent instead. unset is tested first so that its
  // bits are not read as flags.
  const bool state = e.code == ev_setvalue && e.argument != unset && (e.argument & 3) != 0;
  if (state) {
    const intptr_t flags = kind == Selectable::Check ? e.argument : unset;
    return e.own(ev_setstate, unset, flags,
                 data_word(value != 0 ? state_selected : state_unselected));
  }
  // The low two bits are known to be clear here for a setvalue, so a check button hands on what
  // remains of the argument, 4 staying 4. Command and radio buttons send 0, and so does a check
  // button that was clicked.
  const intptr_t flags =
      kind == Selectable::Check && e.code == ev_setvalue && e.argument != unset ? e.argument : 0;
  return e.own(value != 0 ? ev_select : ev_unselect, 0, flags, nullptr);
}

// The first lifecycle pass shows the stored value; an unset value becomes 0 silently.
void show_initial_value(const Event& e) {
  // Callers come here for load, unload and reload alike; this test lets through the load whose
  // data is 1, so later passes do not set the state again.
  if (e.code != ev_load || e.data != reinterpret_cast<void*>(uintptr_t{1})) return;
  uint8_t* r = record_of(e.view, e.target);
  const uint32_t at = r != nullptr ? position_of(r, "value") : unset_word;
  if (at == unset_word) return;
  if (load_u32(r + at) == unset_word) {
    store_u32(r + at, 0);
    return;
  }
  const int32_t state = load_u32(r + at) != 0 ? state_selected : state_unselected;
  static_cast<void>(e.own(ev_setstate, unset, unset, data_word(state)));
}

// Needs a real address in data: null and the unset marker are reported as invalid. An unset value
// is answered as 0, because load_value turns it into that.
int get_value(const Event& e) {
  auto* out = static_cast<int32_t*>(key_word(e.data));
  if (out == nullptr) return glue_error(kplix_invalid);
  *out = load_value(e.view, e.target);
  return 0;
}

// A select key (and, for some buttons, enter) of a keypress: consumed, true.
bool take_key(Event& e, bool enter_too) {
  // Returns false without touching e for other events, so callers can test it in a chain of
  // conditions. On true the key is gone from the word and from length, but the code is still
  // keypress; a caller that wants an activation must set the code itself.
  if (e.code != ev_keypress) return false;
  const int32_t key = key_of(e.length, e.data);
  if (key != key_select && !(enter_too && key == key_enter)) return false;
  if (int32_t* word = key_word(e.data)) *word = 0;
  e.length = unset;
  e.argument = unset;
  return true;
}

}  // namespace
}  // namespace zv::plix

using namespace zv::plix;
using namespace zv::plix::widgets;

int push_button_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                      uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                      void* data) {
  // Dropped before the record is looked up, so a move returns 0 even for an element that has
  // vanished, where other events report an error.
  if (code == ev_mousemove) return 0;
  if (record_of(view, target) == nullptr) return glue_error(kplix_invalid);
  return push({view, source, target, time_low, time_high, code, length, argument, data});
}

int command_button_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                         uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                         void* data) {
  if (!svg_or_use(record_of(view, target))) return glue_error(kplix_invalid);
  Event e{view, source, target, time_low, time_high, code, length, argument, data};
  if (code == ev_load || code == ev_unload || code == ev_reload) {
    show_initial_value(e);
    return e.to_default();
  }
  if (code == ev_click || code == ev_activate || take_key(e, true)) {
    const int32_t id = command_id(view, target);
    const ElementOffset focused = view->mem->input_state[0];
    // If the button itself has the focus, or the focused element has vanished, the button acts as
    // usual. Redirecting to itself would post the same activation to this handler over and over.
    if (id == select_command && focused != target && record_of(view, focused) != nullptr) {
      // The list's own selection: the focused element acts, not the button.
      return post_event(view, source, focused, time_low, time_high, ev_activate, e.length,
                        e.argument, data_word(select_command));
    }
    e.code = ev_activate;
    e.data = data_word(id);
    return e.to_default();
  }
  if (code == ev_setvalue) {
    const int32_t value = data_value(data) & 1;
    const int32_t old = load_value(view, target);
    store_value(view, target, value);
    // The value is stored before this notification, so a handler that reads it back finds the new
    // one. An unchanged value sends no select or unselect but still reaches the default behaviour.
    if (value != old) static_cast<void>(notify_value(e, Selectable::Command, value));
    return e.to_default();
  }
  if (code == ev_getvalue) return get_value(e);
  return e.to_default();
}

int check_button_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data) {
  if (!svg_or_use(record_of(view, target))) return glue_error(kplix_invalid);
  Event e{view, source, target, time_low, time_high, code, length, argument, data};
  if (code == ev_load || code == ev_unload || code == ev_reload) {
    show_initial_value(e);
    return e.to_default();
  }
  if (code == ev_click || take_key(e, false)) {
    // Toggles on bit 0 of the old value plus one: 0 becomes 1 and 1 becomes 0. A larger value left
    // by a setvalue also ends as 0 or 1, 2 giving 1 and 3 giving 0.
    const int32_t value = (load_value(view, target) + 1) & 1;
    store_value(view, target, value);
    static_cast<void>(notify_value(e, Selectable::Check, value));
    // After take_key the code is still keypress, so the default behaviour sees a keypress with no
    // key left in it; a click likewise arrives without its data.
    e.data = kplix_data_unset;
    return e.to_default();
  }
  if (code == ev_setvalue) {
    // Not cut down to bit 0 as in the command and radio buttons, so 2 is kept as 2. Going from 1
    // to 2 counts as a change and sends "select" again.
    const int32_t value = data_value(data);
    const int32_t old = load_value(view, target);
    store_value(view, target, value);
    if (value != old) static_cast<void>(notify_value(e, Selectable::Check, value));
    return e.to_default();
  }
  if (code == ev_getvalue) return get_value(e);
  return e.to_default();
}

namespace zv::plix {
namespace {

// Turns off every other radio button of the button's group: the parent's subtree, looking
// into elements that take no system events and past the subtree of any other.
void switch_siblings_off(const Event& e, intptr_t flags) {
  svgml* view = e.view;
  const uint8_t* self = record_of(view, e.target);
  const ElementOffset parent = parent_of(view, e.target);
  const uint8_t* p = record_of(view, parent);
  if (self == nullptr || p == nullptr) return;
  const uint16_t type = widget_id(self);
  const ElementOffset end = parent + load_u32(p + at_total);
  // Records lie one behind the other in document order: at_length spans an element's own record,
  // at_total its whole subtree. The walk starts just behind the parent's own record and stops
  // where the parent's subtree ends.
  for (ElementOffset at = parent + load_u16(p + at_length); at < end;) {
    const uint8_t* r = record_of(view, at);
    if (r == nullptr) return;
    if (at != e.target && svg_or_use(r) && widget_id(r) == type) {
      // An unset or missing value is not 0 and so gets the setvalue too, but the handler already
      // reads it as 0 and has no change to show.
      const uint32_t value = word_of(r, "value");
      if (value != 0) {
        // This does not recurse further, since radio_button_event walks the siblings when a button
        // turns on and not when it turns off. flags choose between "setstate" and "unselect" for
        // the sibling's look.
        static_cast<void>(radio_button_event(view, e.target, at, e.time_low, e.time_high,
                                             ev_setvalue, unset, flags, nullptr));
      }
    }
    r = record_of(view, at);
    if (r == nullptr) return;
    const bool look_into = accepts_system_events(view, at) == kw_none;
    // With an own length of 40 and a total of 200, an element at 1000 that takes no system events
    // is entered at 1040, while another is passed over to 1200. The header size as lower limit
    // keeps a zero length from stalling the loop.
    at += look_into ? std::max<uint32_t>(load_u16(r + at_length), record_header_size)
                    : std::max<uint32_t>(load_u32(r + at_total), record_header_size);
  }
}

}  // namespace
}  // namespace zv::plix

int radio_button_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data) {
  if (!svg_or_use(record_of(view, target))) return glue_error(kplix_invalid);
  Event e{view, source, target, time_low, time_high, code, length, argument, data};
  if (code == ev_load || code == ev_unload || code == ev_reload) {
    show_initial_value(e);
  } else if (code == ev_click || take_key(e, false)) {
    e.data = kplix_data_unset;
    // Clicking a button that is on leaves it on, without a new "select". Otherwise the value is
    // stored first, the siblings go off next and the button's own "select" comes last, so a
    // handler of it finds the group settled.
    if (load_value(view, target) != 1) {
      store_value(view, target, 1);
      switch_siblings_off(e, 0);
      static_cast<void>(notify_value(e, Selectable::Radio, 1));
    }
  } else if (code == ev_setvalue) {
    const int32_t value = data_value(data) & 1;
    const int32_t old = load_value(view, target);
    store_value(view, target, value);
    if (value != old) {
      // The siblings get the same two bits, so both sides change their look alike: argument 1
      // gives "setstate" for all of them, 0 or unset gives "select" here and "unselect" there.
      if (value == 1) switch_siblings_off(e, argument == unset ? 0 : (argument & 3));
      static_cast<void>(notify_value(e, Selectable::Radio, value));
    }
  } else if (code == ev_getvalue) {
    // A failure ends the call, but an answered query still goes on to the default behaviour,
    // unlike in the command and check buttons.
    if (const int status = get_value(e); status != 0) return status;
  }
  return e.to_default();
}

int delay_button_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data) {
  uint8_t* r = record_of(view, target);
  if (!svg_or_use(r)) return glue_error(kplix_invalid);
  Event e{view, source, target, time_low, time_high, code, length, argument, data};
  if (code == ev_load && data == reinterpret_cast<void*>(uintptr_t{1})) {
    // Called for its side effect: an unset delay is stored as 0. The load then goes on through
    // push to the default behaviour.
    static_cast<void>(load_value(view, target));
  } else if (code == ev_click || code == ev_activate || take_key(e, true)) {
    // One timer per button: arming it again restarts the delay.
    const int64_t delay = load_value(view, target);
    // Returns without an activation, which follows when ev_timer arrives. A value of 1500 sets the
    // timer to 1500 ms.
    return set_element_timer(view, target, delay, nullptr);
  } else if (code == ev_timer) {
    // Goes straight to push, because an activate sent to this handler would meet the branch above
    // and arm the timer again.
    return push({view, source, target, time_low, time_high, ev_activate, 0, 0, nullptr});
  }
  return push(e);
}

int longpress_button_event(svgml* view, ElementOffset source, ElementOffset target,
                           uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                           intptr_t argument, void* data) {
  if (!svg_or_use(record_of(view, target))) return glue_error(kplix_invalid);
  // An event from inside the button goes to its parent unchanged, so a part's activation is not
  // taken for the button's own.
  if (inside(view, target, source)) {
    return post_event(view, source, parent_of(view, target), time_low, time_high, code, length,
                      argument, data);
  }
  if (code == ev_longpress && data_value(data) == phase_long_start) {
    // The press has become this button's: nothing else of the gesture may act on it.
    static_cast<void>(reset_input(view));
    static_cast<void>(cancel_long_press(view->context));
    return push({view, source, target, time_low, time_high, ev_activate, 0, 0, nullptr});
  }
  // Taps, the other long-press phases and activations are swallowed, which leaves the start of a
  // long press as the pointer's way to activate. A keypress of select or enter still activates
  // through push.
  if (code == ev_click || code == ev_longpress || code == ev_activate) return 0;
  return push({view, source, target, time_low, time_high, code, length, argument, data});
}

int panoramaview_button_event(svgml* view, ElementOffset source, ElementOffset target,
                              uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                              intptr_t argument, void* data) {
  const uint8_t* r = record_of(view, target);
  if (!svg_or_use(r)) return glue_error(kplix_invalid);
  if (code == ev_activate && inside(view, target, source)) {
    const ElementOffset parent = parent_of(view, target);
    // Read before the send, since a handler reached by it may move the record r points into.
    // Without a parent the page goes to the application, and the activation itself continues to
    // the default behaviour either way.
    const auto page = static_cast<int32_t>(word_of(r, "value"));
    static_cast<void>(send_event(view, system_endpoint,
                                 parent == no_element ? application_endpoint : parent, time_low,
                                 time_high, ev_setvalue, 0, 0, data_word(page)));
  }
  return default_widget_event(view, source, target, time_low, time_high, code, length, argument,
                              data);
}

int forward_overlay_input(svgml* view, ElementOffset element, void*, uint32_t time_low,
                          uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                          void* data) {
  svgml* below = view != nullptr ? view->down : nullptr;
  if (below == nullptr || below->mem == nullptr) return 0;
  const auto drop_focus = [below] {
    static_cast<void>(set_focus_element(below, no_element, 1, 0, static_cast<int32_t>(unset),
                                        static_cast<int32_t>(unset), kplix_data_unset));
  };
  if (code == ev_mousemove) {
    static_cast<void>(
        deliver_input(below, below->first, time_low, time_high, code, length, argument, data, 0));
  } else if (code == ev_keypress) {
    const int32_t key = key_of(length, data);
    if (key == key_right || key == key_left) {
      // The replacement key travels in length with null data, which is where key_of looks when
      // there is no key word. Keys other than left, right and back are ignored.
      static_cast<void>(deliver_input(below, below->first, time_low, time_high, ev_keypress,
                                      key == key_right ? key_tab : key_backtab, 0, nullptr, 0));
    } else if (key == key_back) {
      drop_focus();
    }
  } else if (code == ev_click) {
    drop_focus();
  } else if (code == ev_activate) {
    // The focus is taken away before the handler runs. The handler receives the overlay and its
    // element, as the offset belongs to that view, together with the user data of the view below.
    drop_focus();
    if (const auto handler = reinterpret_cast<PlixAppHandler>(below->mem->handler)) {
      static_cast<void>(handler(view, element, below->mem->user_data, time_low, time_high, code,
                                length, argument, data));
    }
  }
  return 0;
}

namespace zv::plix {

// Three names are aliases that share a handler with another: link-text with push-button,
// toggle-button with check-button, longtap-button with longpress-button.
void add_button_handlers(BuiltinHandlerTable& table) {
  set_builtin_handler(table, "push-button", push_button_event);
  set_builtin_handler(table, "link-text", push_button_event);
  set_builtin_handler(table, "command-button", command_button_event);
  set_builtin_handler(table, "check-button", check_button_event);
  set_builtin_handler(table, "toggle-button", check_button_event);
  set_builtin_handler(table, "radio-button", radio_button_event);
  set_builtin_handler(table, "delay-button", delay_button_event);
  set_builtin_handler(table, "longpress-button", longpress_button_event);
  set_builtin_handler(table, "longtap-button", longpress_button_event);
  set_builtin_handler(table, "swipeback-button", swipeback_button_event);
  set_builtin_handler(table, "panoramaview-button", panoramaview_button_event);
}

}  // namespace zv::plix
