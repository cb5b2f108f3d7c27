// The default widget behaviour. It reads and writes only the element records: the header
// (parent, sizes, id), the text buffer of text and textArea elements, the href and cache
// reference of image elements, and the actuate, target and id of "a" elements.

#include "plix/input/default_widget.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "plix/anim/animation_engine.h"
#include "plix/dispatch/element_access.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/dispatch/widget_types.h"
#include "plix/glue/glue_loop.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/event_codes.h"
#include "plix/model/schema.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/attribute_setting.h"
#include "plix/svgml/text_values.h"
#include "plix/viewload/view_stack.h"

namespace zv::plix {
namespace {

// Byte offsets into an image record. The href field's 96 bytes bound both the copy out and the
// decoding into it.
constexpr uint32_t at_image_reference = 64, at_image_href = 72, image_href_size = 96;

bool text_kind(const uint8_t* r) {
  return kind_of(r) == kind_text || kind_of(r) == kind_textarea;
}

void trigger(svgml* view, ElementOffset target, int64_t time, int32_t code, intptr_t flags) {
  // An unset argument must become 0 here, or its bit pattern would be passed on as animation
  // flags.
  const auto f = flags == unset ? 0u : static_cast<uint32_t>(flags);
  static_cast<void>(trigger_animations(view, target, time, code, f));
}

void repaint(svgml* view, ElementOffset target) {
  static_cast<void>(invalidate_render_caches(view, target));
  static_cast<void>(glue_invalidate(view->context));
}

// The state in setstate's data and the animation event it runs (0: none).
int32_t state_event(intptr_t state) {
  // The state number doubles as the animation event code: state 22 runs event 22, while 28 or 29
  // runs none.
  if ((state >= 20 && state <= 27) || state == 30) return static_cast<int32_t>(state);
  return ev_null;
}

// One call's arguments, bundled for the helpers below. The meaning of length, argument and data
// depends on code: data may be a buffer or a plain number cast to a pointer.
struct Event {
  svgml* view;
  ElementOffset target;
  uint32_t time_low;
  uint32_t time_high;
  int32_t code;
  intptr_t length;
  intptr_t argument;
  void* data;
  // The high half is widened before the shift so that no bits are lost: high 1 and low 5 give
  // 4294967301.
  int64_t time() const { return static_cast<int64_t>(uint64_t{time_high} << 32 | time_low); }
};

// The repaint comes first and happens even when nothing is posted. Elements without an id stay
// silent, as do load, unload, reload, pause and resume; other codes go to the parent with their
// arguments unchanged.
void notify(const Event& e) {
  repaint(e.view, e.target);
  if (id_of(e.view, e.target)[0] == '\0') return;
  const bool quiet = e.code == ev_load || e.code == ev_unload || e.code == ev_reload ||
                     e.code == ev_pause || e.code == ev_resume;
  if (quiet && e.code != ev_setstate) return;
  static_cast<void>(post_event(e.view, e.target, parent_or_application(e.view, e.target),
                               e.time_low, e.time_high, e.code, e.length, e.argument, e.data));
}

// Reports the result rather than the request: whatever code came in, the parent gets ev_change
// with both numeric arguments unset and a fixed number in data. As in notify, an element without
// an id is only repainted.
void change(const Event& e) {
  repaint(e.view, e.target);
  if (id_of(e.view, e.target)[0] == '\0') return;
  static_cast<void>(post_event(e.view, e.target, parent_or_application(e.view, e.target),
                               e.time_low, e.time_high, ev_change, unset, unset,
                               reinterpret_cast<void*>(uintptr_t{0x80000000u})));
}

// The element that holds the text (or the image): the target itself, else its child named
// so. Null with *status 0 when there is none; 22 for a child of the wrong kind.
ElementOffset content_element(svgml* view, ElementOffset target, const char* name,
                              bool (*fits)(const uint8_t*), int* status) {
  *status = 0;
  const uint8_t* r = record_of(view, target);
  if (r == nullptr) {
    *status = glue_error(kplix_invalid);
    return no_element;
  }
  if (fits(r)) return target;
  const ElementOffset child = find_element(view, target, 0, 4, 0, name);
  if (child == no_element) return no_element;
  const uint8_t* c = record_of(view, child);
  if (c == nullptr || !fits(c)) {
    *status = glue_error(kplix_invalid);
    return no_element;
  }
  return child;
}

bool is_image(const uint8_t* r) { return kind_of(r) == kind_image; }

// Serves both reading and writing. Changed is set only after a write has gone through completely,
// so a read or a failed write causes no change notification.
int text_event(const Event& e, bool* changed) {
  int status = 0;
  const ElementOffset at = content_element(e.view, e.target, "text", text_kind, &status);
  if (at == no_element) return status;
  if (e.data == nullptr) return glue_error(kplix_invalid);
  uint8_t* r = record_of(e.view, at);
  const uint32_t position = text_buffer_position(r);
  char* buffer = reinterpret_cast<char*>(r + position);
  const auto stored = static_cast<int16_t>(load_u16(r + at_text_length));
  if (e.code == ev_gettext) {
    if (e.length < 1) return glue_error(kplix_invalid);
    // One byte is reserved for the terminator, and a negative stored length counts as empty: room
    // for 10 bytes and 25 stored bytes copy 9, then the terminator.
    const intptr_t count = std::min<intptr_t>(e.length - 1, std::max<int16_t>(stored, 0));
    std::memcpy(e.data, buffer, static_cast<size_t>(count));
    static_cast<char*>(e.data)[count] = '\0';
    // For reads, a non-zero argument is the address of an int32_t that receives the count without
    // the terminator.
    if (e.argument != 0) *reinterpret_cast<int32_t*>(e.argument) = static_cast<int32_t>(count);
    return 0;
  }
  if (e.length < 0) return glue_error(kplix_invalid);
  const auto capacity = static_cast<int16_t>(load_u16(r + at_text_capacity));
  if (capacity < 1) return glue_error(kplix_invalid);
  // Decodes straight into the record's own buffer, limited by its capacity. A negative result
  // leaves the stored length as it was.
  const int32_t length = decode_text_value(e.view, buffer, capacity,
                                           static_cast<const char*>(e.data),
                                           static_cast<int32_t>(e.length));
  if (length < 0) return glue_error(kplix_invalid);
  store_u16(r + at_text_length, static_cast<uint16_t>(length));
  // The decoded text is set again as the element's own attribute, so that what follows any
  // change of the text runs: its measurements and a text area's lines are dropped, and while
  // the view prepares its load the text is localised like markup text.
  // A copy: localising may grow the record, and the store with it.
  const std::string decoded(buffer, static_cast<size_t>(length));
  // The handle names the element while the store may change under the call. The pointers r and
  // buffer must not be used after the attribute is set, and the handle is released before the
  // status is checked so that a failure does not leak it.
  const ElementHandle handle = acquire_element_handle(e.view, at);
  if (handle == 0) return glue_error(kplix_invalid);
  const char* text = decoded.c_str();
  // The attribute number is looked up once, on the first write, and kept for later ones.
  static const uint32_t text_buffer = attribute_number("text-buffer");
  status = set_element_attribute(e.view, handle, text_buffer, &text);
  static_cast<void>(release_element_handle(e.view, handle));
  if (status != 0) return status;
  static_cast<void>(invalidate_render_caches(e.view, at));
  *changed = true;
  return 0;
}

// Unlike text_event, this neither repaints nor posts a change notification, and its caller returns
// the status directly.
int image_event(const Event& e) {
  int status = 0;
  const ElementOffset at = content_element(e.view, e.target, "image", is_image, &status);
  if (at == no_element) return status;
  uint8_t* r = record_of(e.view, at);
  if (e.code == ev_getimage) {
    if (e.length <= 0) return 0;
    if (e.data == nullptr) return glue_error(kplix_invalid);
    // The count is that of bytes copied from the fixed field, not the length of the href: a
    // request for 200 copies and reports 96.
    const auto count = static_cast<size_t>(std::min<intptr_t>(e.length, image_href_size));
    std::memcpy(e.data, r + at_image_href, count);
    if (e.argument != 0) *reinterpret_cast<int32_t*>(e.argument) = static_cast<int32_t>(count);
    return 0;
  }
  if (e.data == nullptr || e.length < 0) return glue_error(kplix_invalid);
  char* href = reinterpret_cast<char*>(r + at_image_href);
  const int32_t length = decode_text_value(e.view, href, image_href_size,
                                           static_cast<const char*>(e.data),
                                           static_cast<int32_t>(e.length));
  if (length < 0) return glue_error(kplix_invalid);
  // Once the href is replaced, the stored reference no longer matches it and is reset. This
  // happens only after a successful decode.
  store_u32(r + at_image_reference, 0x80000000u);
  return 0;
}

bool named_link(svgml* view, ElementOffset at) {
  const char* id = id_of(view, at);
  return std::strcmp(id, "link") == 0 || std::strcmp(id, "href") == 0;
}

// Looks through the target's descendants for a link to follow. The first one that matches ends the
// search and its result is returned; with no match the result is 0.
int links(const Event& e) {
  if (!element_accepts_event(e.view, e.target, e.code)) return 0;
  const uint8_t* r = record_of(e.view, e.target);
  if (r == nullptr) return 0;
  // Descendants lie directly behind their ancestor in the store, and at_total spans the whole
  // subtree: a target at 400 with length 80 and total 300 is searched from 480 up to 700.
  const ElementOffset end = e.target + load_u32(r + at_total);
  const int32_t paired = paired_event(e.code);
  for (ElementOffset at = e.target + load_u16(r + at_length); at < end;) {
    const uint8_t* d = record_of(e.view, at);
    if (d == nullptr) break;
    if (kind_of(d) == kind_a && named_link(e.view, at)) {
      const auto actuate = static_cast<int32_t>(load_u32(d + at_link_actuate));
      if (actuate == e.code) {
        return follow_link(e.view, at, e.code, static_cast<int32_t>(e.length),
                           static_cast<int32_t>(e.argument), nullptr, nullptr, 0);
      }
      // An overlay link also reacts to the event paired with its actuate event, and that releases
      // the view instead of following the link.
      if (d[at_link_target] == kw_overlay && actuate == paired) {
        return release_link_view(e.view, at, e.code);
      }
    }
    // Stepping by a record's own length rather than its total enters nested elements too. The
    // header size as a minimum keeps a zero length from looping forever.
    at += std::max<uint32_t>(load_u16(d + at_length), record_header_size);
  }
  return 0;
}

bool bubbles(int32_t code) {
  return (code >= 17 && code <= 34) || code == 38 || code == 39 || code == ev_change ||
         code == ev_setstate;
}

}  // namespace

}  // namespace zv::plix

using namespace zv::plix;

// Handles descendants' notifications first, then the element's own behaviour, and last its links.
// Codes with no branch here still reach the links, but a failed text event and both image events
// return before them.
int default_widget_event(svgml* view, ElementOffset source, ElementOffset target,
                         uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                         intptr_t argument, void* data) {
  if (code == ev_null || code == ev_mousemove) return 0;
  const uint8_t* r = record_of(view, target);
  if (r == nullptr) return glue_error(kplix_invalid);
  const Event e{view, target, time_low, time_high, code, length, argument, data};
  // A notification from a descendant: some travel on to the parent, the rest are dropped.
  if (source != target && source >= target + load_u16(r + at_length) &&
      source < target + load_u32(r + at_total)) {
    if (!bubbles(code)) return 0;
    // The first element has no parent to look up. For others, the stored parent must lie before
    // the target, so bubbling moves strictly towards the start of the store and cannot circle.
    const ElementOffset up = target == view->first ? no_element : load_u32(r + at_parent);
    return post_event(view, source, up < target ? up : no_element, time_low, time_high, code,
                      length, argument, data);
  }
  bool changed = false;
  if (code == ev_setstate) {
    // For setstate, data carries the state number itself and argument the animation flags; data
    // must not be dereferenced.
    trigger(view, target, e.time(), state_event(reinterpret_cast<intptr_t>(data)), argument);
    notify(e);
  } else if (code >= ev_select && code <= ev_disable) {
    trigger(view, target, e.time(), code, argument);
    notify(e);
  } else if (code == ev_activate) {
    // Argument is not used as animation flags for this event, but notify still passes it on to the
    // parent.
    trigger(view, target, e.time(), code, 0);
    notify(e);
  } else if (code == ev_settext || code == ev_gettext) {
    if (const int status = text_event(e, &changed); status != 0) return status;
    if (changed) change(e);
  } else if (code == ev_setimage || code == ev_getimage) {
    return image_event(e);
  } else if (code >= 17 && code <= 41) {
    // A data value of 1 on load, unload or reload marks a pass that neither repaints nor notifies
    // the parent. Links are still checked in that pass.
    const bool first_pass = (code == ev_load || code == ev_unload || code == ev_reload) &&
                            data == reinterpret_cast<void*>(uintptr_t{1});
    if (!first_pass) notify(e);
  } else if (code == ev_setvalue || code == ev_setmode) {
    change(e);
  }
  return links(e);
}

// Has the same parameters as default_widget_event so that either can be installed as a handler; no
// repaint, notification or link search takes place.
int null_widget_event(svgml*, ElementOffset, ElementOffset, uint32_t, uint32_t, int32_t,
                      intptr_t, intptr_t, void*) {
  return 0;
}
