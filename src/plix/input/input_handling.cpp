// Input handling. The view's input state lives in its memory record: input_state holds the
// focused, hover, pressed, capture and click-candidate elements; the last pointer position is
// the view's activation point. The touch history and the capture slots live in the loop.

#include "plix/input/input_handling.h"

#include <cmath>
#include <optional>
#include <vector>

#include "plix/anim/animation_engine.h"
#include "plix/dispatch/element_access.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/dispatch/plix_loop.h"
#include "plix/draw/display.h"
#include "plix/glue/glue_loop.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/event_codes.h"
#include "plix/model/schema.h"
#include "plix/render/view_renderer.h"
#include "plix/svgml/svgml_parser.h"
#include "plix/viewload/view_list.h"
#include "plix/viewload/view_stack.h"

namespace zv::plix {
namespace {

// The values are the indices into the view's input_state array, so the numbers are the layout of
// that record and can't be reordered freely.
enum Slot { focused_slot = 0, hover_slot = 1, pressed_slot = 2, capture_slot = 3, click_slot = 4 };

constexpr uint32_t type_code_link = 0x21401, type_code_keymap = 0x2140F;
constexpr uint32_t at_shortcut = 22, at_keymap_key = 30, at_keymap_code = 32;
// key_not_set marks a widget without its own shortcut and a keymap without a target code.
// key_inherit only counts inside the subtree of an element whose shortcut has already matched, see
// find_shortcut.
constexpr uint16_t key_not_set = 0x8000, key_inherit = 0xC000;
// Either bit alone is enough to stop the back key from unloading the view.
constexpr uint32_t create_no_back = 0x1 | 0x4;

// The same value as word_pointer(phase_unset). lifecycle compares against it to tell that the
// caller passed no data.
void* unset_pointer() { return reinterpret_cast<void*>(uintptr_t{0x80000000u}); }
// The word goes through uint32_t so that a negative value is zero-extended: phase_unset becomes
// 0x80000000 in a 64-bit pointer, not 0xFFFFFFFF80000000. process_view_input gets the word back by
// narrowing the pointer to 32 bits.
void* word_pointer(int32_t value) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

bool skipped_kind(const uint8_t* r) {
  const uint32_t kind = kind_of(r);
  return kind == kind_defs || kind == kind_symbol || kind == kind_mask;
}
bool is_type(const uint8_t* r, uint32_t code) { return (load_u32(r) & type_code_mask) == code; }
bool carries_widget(const uint8_t* r) { return widget_id(r) != 0; }

// Returns a reference into the memory record, so callers both read and assign through it.
// view->mem must not be null.
ElementOffset& slot(svgml* view, Slot s) { return view->mem->input_state[s]; }

// Sends an event from the system to one element. For pointer events length and argument carry x
// and y, and data carries the phase word or the unset pointer.
int send(svgml* view, ElementOffset target, int64_t time, int32_t code, intptr_t length,
         intptr_t argument, void* data) {
  return send_event(view, system_endpoint, target, time_low(time), time_high(time), code, length,
                    argument, data);
}

void animate(svgml* view, ElementOffset element, int64_t time, int32_t code) {
  static_cast<void>(trigger_animations(view, element, time, code, 0));
}

void follow(svgml* view, ElementOffset element, int32_t code, int32_t x, int32_t y) {
  static_cast<void>(follow_link(view, element, code, x, y, nullptr, nullptr, 1));
}

// The element receives the event, then its animations and its link for the code run.
void act(svgml* view, ElementOffset element, int64_t time, int32_t code, int32_t x, int32_t y,
         int32_t phase) {
  static_cast<void>(send(view, element, time, code, x, y, word_pointer(phase)));
  animate(view, element, time, code);
  follow(view, element, code, x, y);
}

// Elements of [first, end) in document order, the subtrees of defs, symbol and mask left out.
std::vector<ElementOffset> subtree(svgml* view, ElementOffset element) {
  // A record's own length leads to the next record in document order, which is its first child if
  // it has one, while its total size leads past its whole subtree. Taking at least the header size
  // keeps the walk moving even if a record gives 0. The result is a snapshot of offsets, so
  // callers that send events while walking it must look each record up again.
  std::vector<ElementOffset> out;
  const uint8_t* root = record_of(view, element);
  if (root == nullptr) return out;
  const ElementOffset end = element + load_u32(root + at_total);
  for (ElementOffset at = element; at < end && at < view->end;) {
    const uint8_t* r = record_of(view, at);
    if (r == nullptr) break;
    if (skipped_kind(r)) {
      at += std::max<uint32_t>(load_u32(r + at_total), record_header_size);
      continue;
    }
    out.push_back(at);
    at += std::max<uint32_t>(load_u16(r + at_length), record_header_size);
  }
  return out;
}

// The same elements, each after all its descendants.
std::vector<ElementOffset> children_first(svgml* view, const std::vector<ElementOffset>& order) {
  // open is the chain of ancestors still being walked; an element is put out once the walk reaches
  // the end of its subtree. Example: A spans 0 to 100, B 20 to 60 and C 60 to 100. At 60 B is
  // closed and put out, at the end C and then A, which gives B, C, A. The records are read without
  // a null check, so call this on a fresh result of subtree, before any handler has run.
  std::vector<ElementOffset> out;
  std::vector<std::pair<ElementOffset, ElementOffset>> open;  // element, end of its subtree
  for (ElementOffset at : order) {
    while (!open.empty() && open.back().second <= at) {
      out.push_back(open.back().first);
      open.pop_back();
    }
    open.emplace_back(at, at + load_u32(record_of(view, at) + at_total));
  }
  while (!open.empty()) {
    out.push_back(open.back().first);
    open.pop_back();
  }
  return out;
}

// Accepts null, unlike closing, so test this one first when the view may be missing.
bool takes_input(const svgml* view) {
  return view != nullptr && (view->state & view_takes_input) != 0;
}
bool closing(const svgml* view) { return (view->state & view_closing) != 0; }

// ---- Pointer ------------------------------------------------------------------------------

// The topmost element under the point that takes pointer events (or its taker).
ElementOffset hit_target(svgml* view, int32_t x, int32_t y) {
  auto* display = static_cast<PlixDisplay*>(view->context->display);
  if (display == nullptr) return no_element;
  // The display collects hits while the view is rendered between the begin and end calls, so the
  // hit test follows what is really drawn. If begin fails, nothing is rendered and nothing counts
  // as hit.
  if (display_begin_hit_test(display, x, y) != 0) return no_element;
  static_cast<void>(render_view_if_shown(view));
  static_cast<void>(display_end_hit_test(display));
  // Hits are tried from index 0 up, and the first one that yields a pointer target wins; elements
  // that yield none let the search go on to the next hit. Asking past the last hit gives
  // no_element and ends the loop.
  for (int32_t i = 0;; ++i) {
    const ElementOffset hit = display_get_hit(display, i, no_element);
    if (hit == no_element) return no_element;
    const ElementOffset target = get_pointer_target(view, hit);
    if (target != no_element) return target;
  }
}

// Walks from the captured element up to the root and sends the event to each widget in monitor
// mode. It starts from the capture slot and not from the element under the pointer, so a monitor
// goes on receiving the events of a press that has moved off it. process_pointer must therefore
// set the slot before this call on a press, and clear it only afterwards on a release.
void notify_pointer_monitors(svgml* view, int64_t time, int32_t code, int32_t x, int32_t y,
                             int32_t phase) {
  for (ElementOffset at = slot(view, capture_slot); at != no_element; at = parent_of(view, at)) {
    const uint8_t* r = record_of(view, at);
    if (r == nullptr) return;
    if (carries_widget(r) && pointer_events_mode(view, at) == kw_monitor) {
      static_cast<void>(send(view, at, time, code, x, y, word_pointer(phase)));
    }
  }
}

// Ends a press in the way it began. A long press gets its end phase and neither animation nor
// link. A mouse press gets a mouseup and its animations, and its link only if normal is true; a
// cancelled release carries phase_unset. The position comes from the activation point, which the
// caller must have brought up to date.
void release_pressed_element(svgml* view, ElementOffset element, int64_t time, bool normal) {
  svgmlumem& mem = *view->mem;
  const int32_t x = mem.activation_x;
  const int32_t y = mem.activation_y;
  if (mem.pressed_kind == ev_longpress) {
    static_cast<void>(send(view, element, time, ev_longpress, x, y, word_pointer(phase_long_end)));
  } else {
    static_cast<void>(send(view, element, time, ev_mouseup, x, y,
                           word_pointer(normal ? phase_touch : phase_unset)));
    animate(view, element, time, ev_mouseup);
    if (normal) follow(view, element, ev_mouseup, x, y);
  }
  // Cleared after the sends, so handlers still find the element in the pressed slot.
  slot(view, pressed_slot) = no_element;
}

// The element itself is tested first, then its parents up to the root.
ElementOffset focusable_ancestor(svgml* view, ElementOffset element) {
  for (ElementOffset at = element; at != no_element; at = parent_of(view, at)) {
    if (is_focusable(view, at) == kw_true) return at;
  }
  return no_element;
}

void focus(svgml* view, ElementOffset element, int flag) {
  static_cast<void>(set_focus_element(view, element, flag, 1, unset, unset, nullptr));
}

void update_hover(svgml* view, ElementOffset target, int64_t time, int32_t x, int32_t y,
                  int32_t phase) {
  svgmlumem& mem = *view->mem;
  // A suspended hover is taken up again by running the mouseover animations of the current hover
  // element; no event is sent for it.
  if (mem.hover_suspended != 0) {
    mem.hover_suspended = 0;
    if (slot(view, hover_slot) != no_element) animate(view, slot(view, hover_slot), time, ev_mouseover);
  }
  // The old element gets its mouseout before the new one gets its mouseover, and nothing is sent
  // when the target hasn't changed.
  const ElementOffset previous = slot(view, hover_slot);
  if (previous != no_element && previous != target) {
    static_cast<void>(send(view, previous, time, ev_mouseout, x, y, word_pointer(phase)));
    animate(view, previous, time, ev_mouseout);
    follow(view, previous, ev_mouseout, x, y);
    slot(view, hover_slot) = no_element;
    // Leaving an element gives up the pending click: press on A, move to B, return to A and
    // release gives A a mouseup but no click.
    slot(view, click_slot) = no_element;
  }
  if (target != no_element && target != previous) {
    slot(view, hover_slot) = target;
    static_cast<void>(send(view, target, time, ev_mouseover, x, y, word_pointer(phase)));
    animate(view, target, time, ev_mouseover);
    follow(view, target, ev_mouseover, x, y);
  }
}

// Plays a whole press for the target before the menu event. On an element that isn't pressed yet
// the order is mouseover, mousedown, mouseup, contextmenu. If the target is already held, the
// mousedown is left out and the release matches the kind of that press. The pending click is
// dropped first, so a later mouseup doesn't also click.
void context_menu(svgml* view, ElementOffset target, int64_t time, int32_t x, int32_t y,
                  int32_t phase) {
  slot(view, click_slot) = no_element;
  const ElementOffset f = target != no_element ? focusable_ancestor(view, target) : no_element;
  const ElementOffset pressed = slot(view, pressed_slot);
  if (target != no_element && pressed != no_element && pressed != target) {
    // A press on another element is cancelled, so that element's link isn't followed.
    release_pressed_element(view, pressed, time, false);
  }
  static_cast<void>(set_focus_element(view, f, 0, 1, unset, unset, nullptr));
  update_hover(view, target, time, x, y, phase);
  if (target == no_element) {
    focus(view, f, 1);
    return;
  }
  if (slot(view, pressed_slot) != target) {
    view->mem->pressed_kind = ev_mousedown;
    slot(view, pressed_slot) = target;
    act(view, target, time, ev_mousedown, x, y, phase);
  }
  focus(view, f, 1);
  // The slot is read again because the handlers run since the press may have reset the input and
  // cleared it.
  if (slot(view, pressed_slot) != no_element) {
    release_pressed_element(view, slot(view, pressed_slot), time, true);
  }
  // The menu event carries no position; x and y are unset.
  static_cast<void>(send(view, target, time, ev_contextmenu, unset, unset, unset_pointer()));
  animate(view, target, time, ev_contextmenu);
  follow(view, target, ev_contextmenu, unset, unset);
}

// ---- Keys -----------------------------------------------------------------------------------

int32_t apply_keymaps(svgml* view, int32_t key) {
  // Climbs from the focused element, or from the root if there is none, and applies the keymap
  // children of each element on the way. The mappings chain, because each compares with the key as
  // already mapped: 5 to 9 on an inner element and 9 to 12 on an outer one turn 5 into 12. A
  // mapping to 0 swallows the key and stops the climb.
  ElementOffset start = slot(view, focused_slot);
  if (record_of(view, start) == nullptr) start = view->first;
  for (ElementOffset e = start; e != no_element && key != 0; e = parent_of(view, e)) {
    const uint8_t* r = record_of(view, e);
    if (r == nullptr) break;
    const ElementOffset end = e + load_u32(r + at_total);
    for (ElementOffset c = e + load_u16(r + at_length); c < end;) {
      const uint8_t* child = record_of(view, c);
      if (child == nullptr) break;
      if (is_type(child, type_code_keymap) && load_u16(child + at_keymap_key) == key &&
          load_u16(child + at_keymap_code) != key_not_set) {
        key = load_u16(child + at_keymap_code);
      }
      // Steps by the total size, so only direct children are looked at.
      c += std::max<uint32_t>(load_u32(child + at_total), record_header_size);
    }
  }
  return key;
}

// Only records of the widget class have a shortcut field at this offset; for others the bytes mean
// something else, so they count as not set.
uint16_t shortcut_of(const uint8_t* r) {
  return (load_u32(r) & class_widget) != 0 ? load_u16(r + at_shortcut) : key_not_set;
}

// Finds the first visible element with this shortcut, then looks inside its subtree for a deeper
// one to take the key. Once there is a candidate, end only shrinks. Example: A has the key and
// spans 0 to 100, its children B (20 to 60) and C (60 to 100) inherit. A sets end to 100, B
// becomes the candidate and sets end to 60, so C isn't reached and B is returned.
ElementOffset find_shortcut(svgml* view, int32_t key) {
  ElementOffset candidate = no_element;
  ElementOffset end = view->end;
  for (ElementOffset at = view->first; at < end;) {
    const uint8_t* r = record_of(view, at);
    if (r == nullptr) break;
    if (skipped_kind(r)) {
      at += std::max<uint32_t>(load_u32(r + at_total), record_header_size);
      continue;
    }
    const uint16_t shortcut = shortcut_of(r);
    const bool hidden = get_display_mode(view, at) == kw_none;
    const ElementOffset subtree_end = at + load_u32(r + at_total);
    if (candidate == no_element) {
      if (shortcut == key && !hidden) {
        candidate = at;
        end = subtree_end;
      }
    } else {
      if (!hidden && (shortcut == key || shortcut == key_inherit)) candidate = at;
      // A hidden element can't become the candidate but still narrows the search, and so does one
      // without a shortcut. One with a different shortcut of its own doesn't, so the walk goes on
      // through it to its siblings.
      if (shortcut == key || shortcut == key_inherit || shortcut == key_not_set) {
        end = std::min(end, subtree_end);
      }
    }
    at += std::max<uint32_t>(load_u16(r + at_length), record_header_size);
  }
  return candidate;
}

// Looks only at the direct children of the root and returns the link element itself.
ElementOffset first_link_child(svgml* view) {
  const uint8_t* root = record_of(view, view->first);
  if (root == nullptr) return no_element;
  const ElementOffset end = view->first + load_u32(root + at_total);
  for (ElementOffset c = view->first + load_u16(root + at_length); c < end;) {
    const uint8_t* child = record_of(view, c);
    if (child == nullptr) break;
    if (is_type(child, type_code_link)) return c;
    c += std::max<uint32_t>(load_u32(child + at_total), record_header_size);
  }
  return no_element;
}

// Offers the key in turn to the focused element, the shortcut element and the application, then
// runs the built-in action. The key is mapped once, before the first step, and a key of 0 skips
// everything after it.
int process_keys(svgml* view, int64_t time, int32_t code, int32_t key) {
  key = apply_keymaps(view, key);
  const ElementOffset focused = slot(view, focused_slot);
  if (key != 0 && record_of(view, focused) != nullptr && is_focusable(view, focused) == kw_true &&
      get_display_mode(view, focused) != kw_none) {
    // The receiver gets a pointer to this word and answers through it: 0 means the key is used up,
    // another value replaces the key for the following steps. If the send reports an error, the
    // word is ignored and the key goes on as it was.
    int32_t word = key;
    if (send(view, focused, time, code, key, unset, &word) == 0) {
      if (word == 0) {
        animate(view, focused, time, code);
        return 0;
      }
      key = word;
    }
  }
  ElementOffset candidate = no_element;
  if (key != 0) {
    candidate = find_shortcut(view, key);
    if (candidate != no_element) {
      if (is_focusable(view, candidate) == kw_true) focus(view, candidate, 1);
      // The shortcut element is sent key_select in place of the key that found it, so it reacts as
      // if it had been selected. If it doesn't use the key up, the application still gets the
      // original key and not this word.
      int32_t word = key_select;
      if (send(view, candidate, time, code, key_select, unset, &word) == 0 && word == 0) {
        animate(view, candidate, time, code);
        return 0;
      }
    }
  }
  if (key != 0) {
    int32_t word = key;
    // The status is dropped but the word is read back either way, so the application can suppress
    // the built-in action with 0 or choose another one by writing a different key.
    static_cast<void>(send_event(view, system_endpoint, application_endpoint, time_low(time),
                                 time_high(time), code, key, unset, &word));
    key = word;
  }
  // Built-in actions run on keypress only; otherwise one keystroke would run them on keydown and
  // keyup too.
  if (code != ev_keypress) return 0;
  switch (key) {
    case key_tab:
    case key_backtab: {
      const ElementOffset start = record_of(view, slot(view, focused_slot)) != nullptr
                                      ? slot(view, focused_slot)
                                      : view->first;
      ElementOffset found = no_element;
      // One lap around the view, starting after the current element. Tab stops at the first
      // focusable element, while backtab goes on and keeps the last one, which is the one just
      // before the start. With A, B, C, D all focusable and B focused, the lap is C, D, A: tab
      // takes C, backtab takes A.
      for (ElementOffset at = next_in_tab_order(view, start); at != start;
           at = next_in_tab_order(view, at)) {
        if (is_focusable(view, at) != kw_true) continue;
        found = at;
        if (key == key_tab) break;
      }
      focus(view, found, 1);
      break;
    }
    case key_select: {
      // An element found by its shortcut comes before the focused one.
      const ElementOffset target = candidate != no_element ? candidate : slot(view, focused_slot);
      if (target != no_element) {
        static_cast<void>(follow_link(view, target, ev_activate, unset, unset, nullptr, nullptr, 1));
      }
      break;
    }
    case key_menu: {
      const ElementOffset target =
          slot(view, focused_slot) != no_element ? slot(view, focused_slot) : first_link_child(view);
      if (target != no_element) {
        static_cast<void>(follow_link(view, target, ev_contextmenu, unset, unset, nullptr, nullptr, 1));
      }
      break;
    }
    case key_back:
      // A view that is already closing isn't asked to unload a second time.
      if (!closing(view) && (view->creation_flags & create_no_back) == 0) {
        static_cast<void>(request_unload_view(view, 0));
      }
      break;
    default:
      break;
  }
  return 0;
}

// ---- Lifecycle ----------------------------------------------------------------------------

void deliver_lifecycle_event(svgml* view, ElementOffset element, int64_t time, int32_t code,
                             intptr_t length, intptr_t argument, void* data, bool final) {
  // The application hears of an event on the root even if the root doesn't accept it, and of other
  // elements only when they accept it and final is set. With two passes, that is one report for
  // each such element and two for the root.
  const bool accepted = element_accepts_event(view, element, code);
  if (accepted) static_cast<void>(send(view, element, time, code, length, argument, data));
  if (element == view->first || (accepted && final)) {
    static_cast<void>(send_event(view, element, application_endpoint, time_low(time),
                                 time_high(time), code, length, argument, data));
  }
}

// The view's preparation before its load: the application may insert and remove elements
// while it handles "preload"; then the view's late styles and texts are applied once.
int prepare_view(svgml* view, int64_t time) {
  // The flag covers the preload handler and the late finishing step, so each way out of this
  // function has to clear it again.
  view->state |= view_preload;
  ::invalidate_view(view);
  const int status = send_event(view, view->first, application_endpoint, time_low(time),
                                time_high(time), ev_preload, unset, unset, unset_pointer());
  // A non-zero answer from the application stops the load, since lifecycle returns it before any
  // element gets an event. finish_pending stays set in that case.
  if (status != 0) {
    view->state &= ~view_preload;
    return status;
  }
  int result = kplix_ok;
  if (view->mem->finish_pending != 0) {
    // Cleared before the call, so the step runs once even if it fails.
    view->mem->finish_pending = 0;
    if (finish_view_load(view) != 0) result = kplix_invalid;
  }
  view->state &= ~view_preload;
  ::invalidate_view(view);
  return result;
}

bool loading_container(const uint8_t* r) {
  const uint32_t kind = kind_of(r);
  return kind == kind_svg || kind == kind_use;
}

// The loading marks of the svg and use containers of a load's subtree: set for the whole
// load, each cleared just before its container receives the second pass, and whatever is
// left cleared when the load ends early.
class LoadingMarks {
 public:
  // Keeps offsets and not record pointers, because the handlers that run during the load may
  // change the view's records.
  LoadingMarks(svgml* view, const std::vector<ElementOffset>& order) : m_view(view) {
    for (ElementOffset at : order) {
      uint8_t* r = mutable_record(at);
      if (r == nullptr || !loading_container(r)) continue;
      store_u32(r, load_u32(r) | element_loading);
      m_marked.push_back(at);
    }
  }
  // Also runs on the early returns of lifecycle. Clearing a mark twice does no harm, so those
  // already cleared for the second pass needn't be taken off the list.
  ~LoadingMarks() {
    for (ElementOffset at : m_marked) clear(at);
  }
  LoadingMarks(const LoadingMarks&) = delete;
  LoadingMarks& operator=(const LoadingMarks&) = delete;

  void clear(ElementOffset at) {
    uint8_t* r = mutable_record(at);
    // The kind is tested again, so an offset that now holds some other kind of record is left
    // alone.
    if (r != nullptr && loading_container(r)) store_u32(r, load_u32(r) & ~element_loading);
  }

 private:
  // Checks that the offset still belongs to an element of the view before handing out a writable
  // record; null if it doesn't.
  uint8_t* mutable_record(ElementOffset at) {
    return is_view_element(m_view, at) ? checked_record(m_view, at) : nullptr;
  }
  svgml* m_view;
  std::vector<ElementOffset> m_marked;
};

int lifecycle(svgml* view, ElementOffset element, int64_t time, int32_t code, intptr_t length,
              intptr_t argument, void* data) {
  // The data word is filled in here with the pass number, so the caller must leave it unset.
  if (data != unset_pointer()) return kplix_invalid;
  if (code == ev_load && element == view->first) {
    if (const int status = prepare_view(view, time); status != 0) return status;
  }
  // Looked up after the preparation, because the preload handler may have removed the element. The
  // order below is built after it for the same reason.
  if (record_of(view, element) == nullptr) return glue_error(kplix_bad_address);
  if (code == ev_reload) animate(view, element, time, ev_reload);
  const std::vector<ElementOffset> order = subtree(view, element);
  // Load and reload run children first, so a container gets its event when its content has had it;
  // unload runs parents first. For A with children B and C, load gives B, C, A in pass 1 and again
  // in pass 2, and unload gives A, B, C twice.
  const std::vector<ElementOffset> walk = code == ev_unload ? order : children_first(view, order);
  std::optional<LoadingMarks> marks;
  if (code != ev_unload) marks.emplace(view, order);
  for (int pass = 1; pass <= 2; ++pass) {
    for (ElementOffset at : walk) {
      // A handler may have removed elements of the snapshot. The walk then stops with an error,
      // and the destructor of marks clears what is left.
      if (record_of(view, at) == nullptr) return glue_error(kplix_bad_address);
      if (pass == 2 && marks) marks->clear(at);
      deliver_lifecycle_event(view, at, time, code, length, argument, word_pointer(pass),
                              pass == 2);
    }
  }
  return 0;
}

// Sorts an event by its code. Only the lifecycle, orientation, pause and resume events use
// element; keys go by the focus and pointer events by position.
int process_view_input(svgml* view, ElementOffset element, int64_t time, int32_t code,
                       intptr_t length, intptr_t argument, void* data) {
  switch (code) {
    case ev_keydown:
    case ev_keyup:
    case ev_keypress:
      return process_keys(view, time, code, static_cast<int32_t>(length));
    case ev_load:
    case ev_unload:
    case ev_reload:
      return lifecycle(view, element, time, code, length, argument, data);
    case ev_orientate: {
      const uint8_t* r = record_of(view, element);
      if (r == nullptr) return 0;
      const ElementOffset end = element + load_u32(r + at_total);
      for (ElementOffset c = element + load_u16(r + at_length); c < end;) {
        const uint8_t* child = record_of(view, c);
        if (child == nullptr) break;
        // The first direct child link that acts on orientation is followed and its status
        // returned; later ones are not looked at.
        if (is_type(child, type_code_link) &&
            static_cast<int32_t>(load_u32(child + at_link_actuate)) == ev_orientate) {
          return follow_link(view, c, ev_orientate, static_cast<int32_t>(length),
                             static_cast<int32_t>(argument), nullptr, nullptr, 1);
        }
        c += std::max<uint32_t>(load_u32(child + at_total), record_header_size);
      }
      return 0;
    }
    case ev_pause:
    case ev_resume: {
      animate(view, element, time, code);
      const std::vector<ElementOffset> order = subtree(view, element);
      for (ElementOffset at : code == ev_pause ? order : children_first(view, order)) {
        // A single pass with final false and the caller's data, so the application hears of the
        // pause or resume only for the root.
        deliver_lifecycle_event(view, at, time, code, length, argument, data, false);
      }
      return 0;
    }
    default:
      return process_pointer(view, time, code, static_cast<int32_t>(length),
                             static_cast<int32_t>(argument),
                             static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
  }
}

// Low word 0 with high word 0x80000000 stands for an unset time and is replaced by the current
// time. Otherwise the words are joined: high 1 and low 5 give 4294967301.
int64_t event_time(PlixContext* context, uint32_t time_low, uint32_t time_high) {
  if (time_low == 0 && time_high == 0x80000000u) return glue_get_time(context);
  return static_cast<int64_t>(uint64_t{time_high} << 32 | time_low);
}

// A capture callback of the slot at the cursor: the whole pointer event goes to it.
void call_capture(PlixLoop* loop, PlixFrameCallback& s, int64_t time, int32_t code, int32_t x,
                  int32_t y, int32_t phase) {
  const ElementOffset offset = get_handle_offset(s.view, s.handle);
  // While the callback runs, the cursor points to the next slot, so input dispatched from inside
  // it goes to the next callback or the view and doesn't re-enter this one.
  ++loop->frame_cursor;
  // A hook is preferred to a handler. If the element is gone, the hook gets 0 and the handler gets
  // no_element.
  if (s.hook != nullptr) {
    static_cast<void>(s.hook(s.view, system_endpoint, offset == no_element ? 0 : offset, s.data,
                             time_low(time), time_high(time), static_cast<uint16_t>(code), x, y,
                             word_pointer(phase)));
  } else if (s.handler != nullptr) {
    static_cast<void>(s.handler(s.view, offset, s.data, time_low(time), time_high(time), code, x, y,
                                word_pointer(phase)));
  }
  // The callback may have changed the cursor, so it is tested before being lowered and can't drop
  // under 0.
  if (loop->frame_cursor > 0) --loop->frame_cursor;
}

bool slot_in_use(const PlixFrameCallback& s) { return s.hook != nullptr || s.handler != nullptr; }

void record_touch(PlixLoop* loop, int64_t time, int32_t code, int32_t x, int32_t y,
                  int32_t phase) {
  auto& history = loop->touch_history;
  const auto sample = PlixTouchSample{time, static_cast<int16_t>(x), static_cast<int16_t>(y)};
  if (code == ev_mousedown) {
    // A press fills the whole ring with its own sample, so nothing of an earlier gesture is left
    // to be read as motion.
    history.fill(sample);
    loop->touch_index = 0;
    return;
  }
  if (code != ev_mouseup && !(code == ev_mousemove && phase == phase_touch)) return;
  // A sample at the same position replaces the latest one and so only renews its time; a new
  // position takes the next place in the ring. Press at (10, 10), then a touch move at (10, 10)
  // stays at index 0, and a move to (12, 10) goes to index 1.
  uint32_t i = loop->touch_index % history.size();
  if (history[i].x != sample.x || history[i].y != sample.y) i = (i + 1) % history.size();
  history[i] = sample;
  loop->touch_index = i;
}

}  // namespace

// Stores the pointer state, finds the target, tells the monitors, passes the event to a lower view
// if the mode asks for it, and only then does this view's own hover, press and click work.
int process_pointer(svgml* view, int64_t time, int32_t code, int32_t x, int32_t y,
                    int32_t phase) {
  svgmlumem& mem = *view->mem;
  if (code == ev_mousedown) {
    mem.press_time = time;
    mem.press_x = x;
    mem.press_y = y;
  }
  // Stored before anything is sent, because release_pressed_element and reset_input take their
  // position from here.
  mem.activation_x = x;
  mem.activation_y = y;
  mem.last_phase = phase;
  const ElementOffset target = hit_target(view, x, y);
  if (code == ev_mousedown || (code == ev_longpress && phase == phase_long_start)) {
    slot(view, capture_slot) = target;
    mem.capture_kind = code;
  }
  // Cleared before the monitors run. If one of their handlers calls reset_input, the flag is set
  // again and the test below ends the processing of this event.
  mem.input_reset = 0;
  notify_pointer_monitors(view, time, code, x, y, phase);
  // Read after the monitors have run, since a reset in one of them empties the slot.
  const ElementOffset capture = slot(view, capture_slot);
  const int32_t capture_mode = pointer_events_mode(view, capture);
  if (capture_mode == kw_passthrough || pointer_events_mode(view, target) == kw_passthrough) {
    // The view below gets the same event with the same coordinates and does its own hit test.
    svgml* lower = next_focus_view(view);
    if (takes_input(lower)) static_cast<void>(process_pointer(lower, time, code, x, y, phase));
  }
  // A press captured by a monitoring or passing element is not also turned into hover, press and
  // click events in this view.
  if (capture_mode == kw_monitor || capture_mode == kw_passthrough) mem.input_reset = 1;
  if (code == ev_mouseup || (code == ev_longpress && phase == phase_long_end)) {
    slot(view, capture_slot) = no_element;
  }
  if (mem.input_reset != 0) return 0;
  static_cast<void>(glue_set_cursor(
      view->context, target != no_element ? get_cursor(view, target) : kw_default_cursor));
  if (code == ev_contextmenu) {
    context_menu(view, target, time, x, y, phase);
    return 0;
  }
  // Must come before the switch: a press on a new element first changes the hover, which clears
  // the click slot, and the mousedown case then sets that slot.
  update_hover(view, target, time, x, y, phase);
  switch (code) {
    case ev_mouseup:
      // The release goes to the element that was pressed, even if the pointer is now over another
      // one.
      if (slot(view, pressed_slot) != no_element) {
        release_pressed_element(view, slot(view, pressed_slot), time, true);
      }
      // A click needs the release to be on the click candidate and to have a real phase; 0 and
      // phase_unset release without clicking. The order is mouseup, focus, click.
      if (target != no_element && slot(view, click_slot) == target && phase != 0 &&
          phase != phase_unset) {
        focus(view, focusable_ancestor(view, target), 1);
        static_cast<void>(send(view, target, time, ev_click, x, y, unset_pointer()));
        animate(view, target, time, ev_click);
        follow(view, target, ev_click, x, y);
      }
      slot(view, pressed_slot) = no_element;
      slot(view, click_slot) = no_element;
      break;
    case ev_longpress:
      if (phase == phase_long_end) {
        if (slot(view, pressed_slot) != no_element) {
          release_pressed_element(view, slot(view, pressed_slot), time, true);
        }
      } else if (phase == phase_long_move) {
        if (target != no_element) {
          // The move goes to the element now under the pointer, which needn't be the one pressed.
          static_cast<void>(send(view, target, time, code, x, y, word_pointer(phase)));
        }
      } else if (phase == phase_long_start && target != no_element) {
        // Takes over from a mousedown on the same press, so the release is sent as the end of a
        // long press and not as a mouseup.
        mem.pressed_kind = ev_longpress;
        slot(view, pressed_slot) = target;
        slot(view, click_slot) = target;
        act(view, target, time, ev_longpress, x, y, phase_long_start);
      }
      break;
    case ev_mousemove:
      if (target != no_element) {
        static_cast<void>(send(view, target, time, code, x, y, word_pointer(phase)));
      }
      break;
    case ev_mousedown:
      if (target != no_element) {
        // Kind and slots are set before act sends the event, so a handler that resets the input
        // finds the press and can have it cancelled.
        mem.pressed_kind = ev_mousedown;
        slot(view, pressed_slot) = target;
        slot(view, click_slot) = target;
        act(view, target, time, ev_mousedown, x, y, phase);
      }
      break;
    default:
      break;
  }
  return 0;
}

// Steps to the next record, into children first, and starts again at the root after the last one.
// Focus isn't considered here; process_keys tests each result itself. If the element's record is
// gone, the result starts from the root.
ElementOffset next_in_tab_order(svgml* view, ElementOffset element) {
  ElementOffset at = element;
  for (uint32_t guard = 0; guard < view->end; ++guard) {
    const uint8_t* r = record_of(view, at);
    ElementOffset next = r == nullptr ? view->end
                                      : at + std::max<uint32_t>(load_u16(r + at_length),
                                                                record_header_size);
    if (next >= view->end) next = view->first;
    // Elements inside defs, symbol and mask are never returned.
    for (;;) {
      const uint8_t* n = record_of(view, next);
      if (n == nullptr || !skipped_kind(n)) break;
      next += std::max<uint32_t>(load_u32(n + at_total), record_header_size);
      if (next >= view->end) next = view->first;
      // Coming back to the start while skipping means there is no other element to return.
      if (next == element) return element;
    }
    return next;
  }
  return element;
}

// Closed form of x'' + 2wx' + w²x = 0 with w = 16 per 1024 ms, so the result doesn't depend on how
// the time is cut into frames, apart from rounding. Example: offset 100, velocity 0, 64 ms gives c
// = e^-1 = 0.368 and d = 100, so the position is 0.368 * 200 = 74 and the velocity 0.368 * -1600 =
// -589. Either output pointer may be null.
int32_t spring_step(int32_t* position_out, int32_t* velocity_out, int32_t offset,
                    int32_t velocity, int32_t elapsed_ms) {
  const float t = static_cast<float>(elapsed_ms);
  const float c = std::exp(-16.0f * t / 1024.0f);
  const float d = t * (static_cast<float>(velocity) + 16.0f * static_cast<float>(offset)) / 1024.0f;
  const auto position = static_cast<int32_t>(std::lround(c * (static_cast<float>(offset) + d)));
  auto speed = static_cast<int32_t>(std::lround(c * (static_cast<float>(velocity) - 16.0f * d)));
  // At rest the speed is forced to 0, so a caller can see that the motion has ended. A fast pass
  // through 0 has a large d and keeps its speed.
  if (position == 0 && std::fabs(c * d) < 1.0f) speed = 0;
  if (position_out != nullptr) *position_out = position;
  if (velocity_out != nullptr) *velocity_out = speed;
  return position;
}

// The cast cuts toward zero, so both directions travel equally far: 100 gives 21 and -100 gives
// -21.
int32_t fling_distance(int32_t velocity) {
  return static_cast<int32_t>(static_cast<double>(velocity) * 0.217);
}

}  // namespace zv::plix

using namespace zv::plix;

int dispatch_input(svgml* view_list, uint32_t time_low, uint32_t time_high, int32_t code,
                   int32_t x, int32_t y, int32_t phase) {
  if (view_list == nullptr) return kplix_invalid;
  PlixContext* context = view_list->context;
  const int64_t time = event_time(context, time_low, time_high);
  svgml* view = find_focus_view(view_list);
  PlixLoop* loop = view != nullptr ? loop_of(view) : nullptr;
  if (view == nullptr || loop == nullptr) return glue_error(kplix_invalid);
  // Recorded before the event is handed out, so a capture callback already finds this sample in
  // the history.
  record_touch(loop, time, code, x, y, phase);
  if ((code >= ev_mousemove && code <= ev_longpress) || code == ev_contextmenu) {
    // Only the slot at the cursor is asked. If it is empty or its view can't take input, the event
    // goes on to the focus view. Key events don't come through here.
    if (loop->frame_cursor < kplix_frame_callback_slots) {
      PlixFrameCallback& s = loop->frame_callbacks[loop->frame_cursor];
      if (slot_in_use(s) && takes_input(s.view) && !closing(s.view)) {
        call_capture(loop, s, time, code, x, y, phase);
        return 0;
      }
    }
  }
  if (takes_input(view) && !closing(view)) {
    // The status is dropped; the loop gets 0 once a view and its loop have been found.
    static_cast<void>(
        process_view_input(view, view->first, time, code, x, y, word_pointer(phase)));
  }
  return 0;
}

int deliver_input(svgml* view, ElementOffset element, uint32_t time_low, uint32_t time_high,
                  int32_t code, intptr_t length, intptr_t argument, void* data, int flag) {
  if (view == nullptr || view->mem == nullptr) return glue_error(kplix_invalid);
  // Tested before the flag, so a view that takes no input answers 0 whatever the flag is.
  if (!takes_input(view)) return 0;
  if (flag != 0) return glue_error(kplix_invalid);
  const int64_t time = event_time(view->context, time_low, time_high);
  // An element that isn't part of the view is replaced by the root.
  const ElementOffset at = is_view_element(view, element) ? element : view->first;
  return process_view_input(view, at, time, code, length, argument, data);
}

int reset_input(svgml* view) {
  if (view == nullptr || view->context == nullptr) return glue_error(kplix_invalid);
  PlixContext* context = view->context;
  PlixLoop* loop = loop_of(view);
  // Goes through the whole view stack from the top; the view passed in only supplies the context
  // and the loop.
  for (svgml* v = top_view(context); v != nullptr; v = v->down) {
    if (!takes_input(v)) continue;
    svgmlumem& mem = *v->mem;
    static_cast<void>(glue_set_cursor(context, kw_default_cursor));
    slot(v, click_slot) = no_element;
    const int64_t now = glue_get_time(context);
    const int32_t x = mem.activation_x;
    const int32_t y = mem.activation_y;
    // Monitors get the end that fits the captured press: the end of a long press or a cancelled
    // mouseup. The capture slot must still be set here, as it is where their walk starts.
    if (mem.capture_kind == ev_longpress) {
      notify_pointer_monitors(v, now, ev_longpress, x, y, phase_long_end);
    } else {
      notify_pointer_monitors(v, now, ev_mouseup, x, y, phase_unset);
    }
    const ElementOffset pressed = slot(v, pressed_slot);
    if (pressed != no_element) {
      // Emptied before the release is sent, so a handler that calls reset_input again doesn't
      // release the same element twice. An element in monitor mode gets no release here.
      slot(v, pressed_slot) = no_element;
      if (pointer_events_mode(v, pressed) != kw_monitor) release_pressed_element(v, pressed, now, false);
    }
    if (loop != nullptr && loop->frame_cursor < kplix_frame_callback_slots) {
      PlixFrameCallback& s = loop->frame_callbacks[loop->frame_cursor];
      // Only the callback at the cursor is told, and only while handling its own view, so it gets
      // a single release.
      if (s.view == v && slot_in_use(s)) call_capture(loop, s, now, ev_mouseup, x, y, phase_unset);
    }
    // The hover ends without a mouseout event.
    slot(v, hover_slot) = no_element;
    slot(v, pressed_slot) = no_element;
    slot(v, capture_slot) = no_element;
    // Tells a process_pointer call whose monitor handler led here to stop working on its event.
    mem.input_reset = 1;
  }
  return 0;
}

int report_view_error(svgml* view, ElementOffset element, uint32_t time_low, uint32_t time_high,
                      int32_t code, intptr_t length, intptr_t argument, void* data, int flag) {
  if (view == nullptr || element != no_element || code != ev_error || flag != 0) {
    return kplix_invalid;
  }
  // The time words are passed on as they came, and the caller gets the status of the application's
  // answer.
  return send_event(view, system_endpoint, application_endpoint, time_low, time_high, ev_error,
                    length, argument, data);
}
