// Inherited properties are resolved by walking parent offsets; the walk ends at a top-level
// element, whose parent lies outside the view's element range.

#include "plix/dispatch/inherited_state.h"

#include <array>
#include <cstring>

#include "plix/dispatch/dispatch_hooks.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/event_codes.h"

namespace zv::plix {
namespace {

// Each width has its own marks for unset and inherit (0x80 and 0xC0 in a byte, 0x80000000 and
// 0xC0000000 in a word), so a loaded value must be compared with the marks of the width it was
// read at.
constexpr uint8_t byte_unset = 0x80;
constexpr uint8_t byte_inherit = 0xC0;
constexpr uint32_t word_unset = 0x80000000u;
constexpr uint32_t word_inherit = 0xC0000000u;
// A stated value, unlike the two marks above: it ends the walk in get_fill, so an element with no
// fill does not pick up an ancestor's colour.
constexpr uint32_t fill_none = 0xE0000000u;

// Byte positions in the record.
constexpr uint32_t at_focusable = 24, at_pointer_events = 25, at_system_events = 26,
                   at_script_events = 27, at_cursor = 28, at_display = 29, at_fill = 40,
                   at_visibility = 46;
// The link element's own fields.
constexpr uint32_t type_code_link = 0x21401;
// Position 29 is also at_display. The byte is a link's target in a link's record and the display
// keyword in a drawable one, so the element's type must be tested before it is read.
constexpr uint32_t at_link_target = 29, at_link_actuate = 32, at_link_opened = 36;

struct Command {
  const char* name;
  int id;
};
constexpr std::array<Command, 6> commands = {{{"exit-command", 1},
                                              {"home-command", 2},
                                              {"back-command", 3},
                                              {"ok-command", 4},
                                              {"cancel-command", 5},
                                              {"select-command", 6}}};

// One element of the view and its walk to the top.
class Element {
 public:
  // An offset that is not an element of the view leaves m_record null. Apart from valid(),
  // offset() and parent()'s own offset test, the accessors read through that pointer unchecked, so
  // callers ask valid() first.
  Element(svgml* view, ElementOffset offset)
      : m_view(view), m_offset(offset), m_record(record_at(view, offset)) {}

  bool valid() const { return m_record != nullptr; }
  ElementOffset offset() const { return m_offset; }
  uint32_t type_word() const { return load_u32(m_record + at_type); }
  bool interactive() const { return (type_word() & class_widget) != 0; }
  bool drawable() const { return (type_word() & class_drawable) != 0; }
  bool link() const { return (type_word() & type_code_mask) == type_code_link; }
  uint8_t byte(uint32_t at) const { return m_record[at]; }
  uint32_t word(uint32_t at) const { return load_u32(m_record + at); }
  // A link that reacts to clicks (its trigger unset or click).
  bool click_link() const {
    if (!link()) return false;
    const uint32_t actuate = word(at_link_actuate);
    return actuate == word_unset || actuate == static_cast<uint32_t>(ev_click);
  }
  // Parents lie before their children; anything else ends the walk.
  Element parent() const {
    // Requiring a strictly smaller offset makes every walk finish, even over a bad parent word.
    // From 400 a parent of 120 is followed, while 400 or 900 becomes no_element.
    const ElementOffset up = word(at_parent);
    return Element(m_view, up < m_offset ? up : no_element);
  }

 private:
  static const uint8_t* record_at(svgml* view, ElementOffset offset) {
    return is_view_element(view, offset) ? checked_record(view, offset) : nullptr;
  }

  svgml* m_view;
  ElementOffset m_offset;
  const uint8_t* m_record;
};

// Focusable, system-events and script-events: an own unset byte decides at once; inherit
// takes the nearest interactive ancestor's byte. kw_none for "nothing stated".
uint8_t resolve_interaction(const Element& element, uint32_t at) {
  if (!element.interactive()) return kw_none;
  uint8_t value = element.byte(at);
  if (value == byte_unset) return kw_none;
  // Only an own inherit gets this far, and from here an unset ancestor is passed over like an
  // inheriting one. With 0xC0 on the element, 0x80 on its parent and 31 on the grandparent, all
  // interactive, the result is 31.
  for (Element e = element; value == byte_unset || value == byte_inherit;) {
    e = e.parent();
    if (!e.valid()) return kw_none;
    if (e.interactive()) value = e.byte(at);
  }
  return value;
}

// Display and visibility: inherit (and for visibility unset as well) takes the nearest
// drawable ancestor's byte; byte_unset when nothing states one.
uint8_t resolve_drawable(const Element& element, uint32_t at, bool unset_inherits) {
  // The element's own byte is read without a type test, so callers must have checked that it is
  // drawable; only the ancestors are tested below.
  uint8_t value = element.byte(at);
  const auto inherits = [&](uint8_t v) {
    return v == byte_inherit || (unset_inherits && v == byte_unset);
  };
  for (Element e = element; inherits(value);) {
    e = e.parent();
    if (!e.valid()) return byte_unset;
    if (e.drawable()) value = e.byte(at);
  }
  return value;
}

// Whether the element is laid out at all: display none on it or on any drawable ancestor
// takes its whole subtree out, whatever the children state.
bool displayed(const Element& element) {
  for (Element e = element; e.valid(); e = e.parent()) {
    // An unset display does not inherit, so a child of a hidden group resolves to unset, not to
    // none. Asking every drawable ancestor in turn is what makes the group's none reach the child.
    if (e.drawable() && resolve_drawable(e, at_display, false) == kw_none) return false;
  }
  return true;
}

int32_t time_half(int64_t time, bool high) {
  // The shift works on the unsigned value, so both halves are plain bit patterns: 0x100000005
  // splits into low 5 and high 1.
  return static_cast<int32_t>(high ? static_cast<uint64_t>(time) >> 32
                                   : static_cast<uint64_t>(time) & 0xFFFFFFFFu);
}

int send_from_system(svgml* view, ElementOffset target, int32_t code, int64_t now,
                     int32_t length, int32_t argument, void* data) {
  return send_event(view, system_endpoint, target, static_cast<uint32_t>(time_half(now, false)),
                    static_cast<uint32_t>(time_half(now, true)), code, length, argument, data);
}

void trigger(svgml* view, ElementOffset element, int64_t now, int32_t code) {
  // The animation hook may be absent, in which case focus changes simply run without animations.
  if (const auto animate = dispatch_hooks().trigger_animations) {
    static_cast<void>(animate(view, element, now, code, 0));
  }
}

}  // namespace

}  // namespace zv::plix

using namespace zv::plix;

int32_t pointer_events_mode(svgml* view, ElementOffset offset) {
  const Element element(view, offset);
  return element.valid() ? resolve_interaction(element, at_pointer_events) : kw_none;
}

int32_t is_focusable(svgml* view, ElementOffset offset) {
  const Element element(view, offset);
  if (!element.valid()) return glue_error(kplix_invalid);
  // Only an explicit kw_true counts; a resolved kw_none, as for an element that is not
  // interactive, becomes kw_false.
  return resolve_interaction(element, at_focusable) == kw_true ? kw_true : kw_false;
}

int32_t accepts_system_events(svgml* view, ElementOffset offset) {
  const Element element(view, offset);
  if (!element.valid()) return glue_error(kplix_invalid);
  return resolve_interaction(element, at_system_events) == kw_all ? kw_all : kw_none;
}

int32_t script_events(svgml* view, ElementOffset offset) {
  const Element element(view, offset);
  if (!element.valid()) return glue_error(kplix_invalid);
  const uint8_t value = resolve_interaction(element, at_script_events);
  // Any other byte found in the record is folded into kw_none, so callers see just these four
  // results.
  return value == kw_bubbling || value == kw_capturing || value == kw_all ? value : kw_none;
}

int32_t get_cursor(svgml* view, ElementOffset offset) {
  Element e(view, offset);
  if (!e.valid()) return glue_error(kplix_invalid);
  for (; e.valid(); e = e.parent()) {
    const uint8_t value = e.byte(at_cursor);
    const bool stated = value != byte_unset && value != byte_inherit;
    if (e.link()) {
      // An unset clickable link decides here, before its ancestors are asked. A link set to
      // inherit, or an unset one with another trigger, states nothing and the walk goes on.
      if (value == byte_unset && e.click_link()) return kw_pointer_cursor;
      if (stated) return value;
    } else if (e.interactive() && stated) {
      return value;
    }
  }
  return kw_default_cursor;
}

int32_t get_display_mode(svgml* view, ElementOffset offset) {
  const Element element(view, offset);
  if (!element.valid()) return glue_error(kplix_invalid);
  // Returning early keeps byte 29 of a link, its target, from being read as a display keyword.
  if (!element.drawable()) return kw_inline;
  return resolve_drawable(element, at_display, false) == kw_none ? kw_none : kw_inline;
}

int32_t is_visible(svgml* view, ElementOffset offset) {
  const Element element(view, offset);
  if (!element.valid() || !element.drawable()) return glue_error(kplix_invalid);
  // Unset inherits here, so a child without a value follows its parent. When no drawable ancestor
  // states one the result is byte_unset, which is not kw_hidden and so counts as visible.
  return resolve_drawable(element, at_visibility, true) == kw_hidden ? 0 : 1;
}

uint32_t get_fill(svgml* view, ElementOffset offset) {
  Element e(view, offset);
  if (!e.valid()) return static_cast<uint32_t>(glue_error(kplix_invalid));
  for (; e.valid(); e = e.parent()) {
    if (!e.drawable()) continue;
    const uint32_t fill = e.word(at_fill);
    if (fill != word_unset && fill != word_inherit) return fill;
  }
  return 0;
}

ElementOffset get_pointer_target(svgml* view, ElementOffset offset) {
  const Element element(view, offset);
  if (!element.valid()) {
    static_cast<void>(glue_error(kplix_invalid));
    return no_element;
  }
  if (!element.drawable()) return no_element;
  ElementOffset answer = offset;
  // This default stands when nobody states the property and also when a link takes the pointer, so
  // such elements must be both visible and painted to be hit.
  uint8_t value = kw_visible_painted;
  Element e = element;
  bool found = element.interactive() && element.byte(at_pointer_events) != byte_unset;
  if (found) value = element.byte(at_pointer_events);
  // First walk: the nearest ancestor that states the property, or a link taking the pointer
  // for its drawable children.
  while (!found) {
    e = e.parent();
    if (!e.valid()) break;
    if (e.click_link()) {
      // Since found stays false, the second walk is skipped and the default value applies, with
      // the link as the answer.
      answer = e.offset();
      break;
    }
    if (e.interactive() && e.byte(at_pointer_events) != byte_unset) {
      answer = e.offset();
      value = e.byte(at_pointer_events);
      found = true;
    }
  }
  // Second walk: an inherited value comes from further up; the answer stays.
  while (found && value == byte_inherit) {
    // The walk resumes above the element that answered. If 300 is unset, its parent 200 inherits
    // and 100 states kw_all, the answer is 200 and the value kw_all.
    e = e.parent();
    if (!e.valid() || e.click_link()) {
      value = kw_visible_painted;
      break;
    }
    if (e.interactive() && e.byte(at_pointer_events) != byte_unset) {
      value = e.byte(at_pointer_events);
    }
  }
  // This and the visibility and fill tests below look at the element asked about, not at the
  // answer: a hidden child is not hit even when its visible parent would take the pointer.
  if (value == kw_none || !displayed(element)) return no_element;
  switch (value) {
    case kw_fill:
    case kw_all:
    case kw_interior:
    case kw_monitor:
    case kw_passthrough:
      return answer;
    case kw_visible:
      return is_visible(view, offset) == 1 ? answer : no_element;
    case kw_painted:
      return get_fill(view, offset) != fill_none ? answer : no_element;
    case kw_visible_painted:
      return is_visible(view, offset) == 1 && get_fill(view, offset) != fill_none ? answer
                                                                                  : no_element;
    default:
      return no_element;
  }
}

bool element_accepts_event(svgml* view, ElementOffset offset, int32_t code) {
  if (code >= ev_mousemove && code <= ev_longpress) {
    // This must come before the Element is built, because no_element would otherwise be reported
    // as an invalid offset.
    if (offset == no_element) return true;
    const Element element(view, offset);
    if (!element.valid()) return glue_error(kplix_invalid) == 0;
    // A link is not drawn itself: it takes the pointer for its drawable children.
    if (!element.drawable()) return element.click_link();
    // A child whose pointer events go to its parent therefore refuses them itself; only the
    // element that is its own target accepts.
    return get_pointer_target(view, offset) == offset;
  }
  if (code == ev_keypress) return is_focusable(view, offset) == kw_true;
  if (code >= 17 && code <= 41) return accepts_system_events(view, offset) == kw_all;
  return false;
}

int set_focus_element(svgml* view, ElementOffset offset, int focus, int animate, int32_t length,
                      int32_t argument, void* data) {
  if (view == nullptr || view->mem == nullptr) return glue_error(kplix_invalid);
  if (offset != no_element && !is_view_element(view, offset)) return glue_error(kplix_invalid);
  // A reference into the view's shared memory, so the assignments below take effect at once, also
  // for handlers that run during the events.
  ElementOffset& focused = view->mem->input_state[0];
  // Read once, so that the focusout and focusin of one move carry the same time.
  const int64_t now = glue_get_time(view->context);
  const auto lose_focus = [&]() {
    const ElementOffset old = focused;
    // The remembered offset may no longer be an element of the view; it is then cleared without an
    // event, since there is nothing to send it to.
    if (old == no_element || !is_view_element(view, old)) {
      focused = no_element;
      return;
    }
    // The event goes out while the old element still holds the focus; the focus is cleared next,
    // and the animation starts last.
    static_cast<void>(send_from_system(view, old, ev_focusout, now, length, argument, data));
    focused = no_element;
    trigger(view, old, now, ev_focusout);
  };
  if (focus == 0) {
    // Removing focus from an element that does not hold it changes nothing, whereas no_element
    // removes it from whichever element has it.
    if (offset == focused || offset == no_element) lose_focus();
    return kplix_ok;
  }
  if (offset == focused) return kplix_ok;
  // The old element loses focus before the new one is tested, so moving to an element that is not
  // focusable leaves the view without a focus.
  lose_focus();
  if (offset != no_element && is_focusable(view, offset) == kw_true) {
    // Set before the event is sent, so the focusin handler already finds its element focused.
    focused = offset;
    static_cast<void>(send_from_system(view, offset, ev_focusin, now, length, argument, data));
    if (animate != 0) trigger(view, offset, now, ev_focusin);
  }
  return kplix_ok;
}

int command_id_by_name(svgml* view, uint32_t name_offset) {
  if (view == nullptr || name_offset == 0) return 0;
  const char* name = get_name_string(view, name_offset);
  for (const Command& command : commands) {
    if (std::strcmp(command.name, name) == 0) return command.id;
  }
  return 0;
}

int release_link_view(svgml* view, ElementOffset offset, int32_t code) {
  const Element element(view, offset);
  if (!element.valid()) return glue_error(kplix_invalid);
  if ((view->state & view_takes_input) == 0 || !element.link()) return kplix_ok;
  if (element.byte(at_link_target) != kw_overlay) return kplix_ok;
  const uint32_t opened = element.word(at_link_opened);
  const uint32_t actuate = element.word(at_link_actuate);
  // The upper limit also stops word_inherit, and it keeps the cast in the next test within the
  // range of event codes.
  if (opened == 0 || actuate == word_unset || actuate > 41) return kplix_ok;
  if (paired_event(static_cast<int32_t>(actuate)) != code) return kplix_ok;
  // The link keeps an id, not a pointer, so an overlay that has closed in the meantime is just not
  // found.
  if (svgml* overlay = find_view_by_id(view->context, opened)) {
    if (const auto unload = dispatch_hooks().request_unload_view) {
      static_cast<void>(unload(overlay, 0));
    }
  }
  // A read-only view's bytes belong to its compiled image: links there never remember a view.
  if ((view->state & view_borrowed) == 0) {
    // Cleared whether or not the overlay was found, so the next matching release stops at the
    // opened == 0 test instead of searching again.
    store_u32(checked_record(view, offset) + at_link_opened, 0);
  }
  return kplix_ok;
}
