// The public calls: thin wrappers that check, turn the call into one operation and report.

#include "plix/api/public_api.h"

#include <cstring>

#include "plix/anim/animation_engine.h"
#include "plix/cache/resource_cache.h"
#include "plix/dispatch/element_access.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/glue/glue_loop.h"
#include "plix/input/default_widget.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/loop/event_loop.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/text_values.h"
#include "plix/viewload/view_list.h"
#include "plix/viewload/view_stack.h"

namespace zv::plix {
namespace {

// The mask clears bit 1, so text_type accepts both 0x2F419 and 0x2F41B, while the other codes are
// compared exactly.
constexpr uint32_t tc_text = 0x2F419, tc_text_mask = 0x3FFFD, tc_g = 0x2740B,
                   tc_image = 0x2340E, tc_canvas = 0x27408, tc_svg = 0x27417, tc_use = 0x2741D;
// Byte offsets into an element's record. What sits at an offset depends on the type: 60 is the x
// of a container and also the first layout field of a group, so the type has to be checked before
// one of these is read or written.
constexpr uint32_t at_box_x = 60, at_box_y = 64, at_box_width = 68, at_box_height = 72,
                   at_viewport_fill = 88, at_group_fields = 60;
// Bit of the view's state that insert_widget and remove_widget demand before they touch the
// structure.
constexpr uint32_t preload_state = 0x8;


// Success passes through silently; a nonzero code goes through glue_error, whose result becomes
// the return value.
int fail(int code) { return code == 0 ? 0 : glue_error(code); }

bool usable(const svgml* view) { return view != nullptr && view->mem != nullptr; }

// Element 0 is the root: events take 0x80000000 for it.
ElementOffset event_target(ElementOffset element) { return element == 0 ? no_element : element; }
// The counterpart of event_target for direct record access: here 0 becomes the root's real offset,
// because record_of needs an offset and not the event marker.
ElementOffset record_offset(svgml* view, ElementOffset element) {
  return element == 0 ? view->first : element;
}

uint32_t type_of(const uint8_t* r) { return load_u32(r) & type_code_mask; }
bool text_type(const uint8_t* r) { return (type_of(r) & tc_text_mask) == tc_text; }
bool container_type(const uint8_t* r) {
  const uint32_t t = type_of(r);
  return t == tc_canvas || t == tc_svg || t == tc_use;
}

// Common path of the widget calls: the event goes out with the application endpoint as its source
// and the current time split into two 32-bit halves. A time of 0x100000005 travels as low 5 and
// high 1. The meaning of length, argument and data depends on the code, so each caller has to pack
// them the way that event expects.
int send_from_app(svgml* view, ElementOffset element, int32_t code, intptr_t length,
                  intptr_t argument, void* data) {
  if (!usable(view)) return glue_error(kplix_invalid);
  const auto now = static_cast<uint64_t>(glue_get_time(view->context));
  return fail(send_event(view, application_endpoint, event_target(element),
                         static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32), code,
                         length, argument, data));
}

// Looks the name up first and then tests the type of the one element found; the search does not go
// on to a later element of the same name. A miss or a wrong type gives 0 without a report, whereas
// an unusable view is reported too.
ElementOffset find_typed(svgml* view, ElementOffset parent, uint32_t flags, const char* name,
                         bool (*accept)(const uint8_t*)) {
  if (!usable(view)) {
    static_cast<void>(glue_error(kplix_invalid));
    return 0;
  }
  const ElementOffset found = find_element(view, parent, 0, flags, 0, name);
  const uint8_t* r = record_of(view, found);
  // record_of also filters the lookup's own "nothing found" value, so callers have a single value,
  // 0, to test for.
  return r != nullptr && (accept == nullptr || accept(r)) ? found : 0;
}

// A container's record (element 0: the root), or null after reporting 22.
uint8_t* container(svgml* view, ElementOffset element) {
  // The view is tested before record_offset runs, since that reads view->first for element 0.
  uint8_t* r = usable(view) ? record_of(view, record_offset(view, element)) : nullptr;
  if (r == nullptr || !container_type(r)) {
    static_cast<void>(glue_error(kplix_invalid));
    return nullptr;
  }
  return r;
}

// Lengths in pixels: the pixel part, no percent part.
uint32_t pixels(int32_t value) { return static_cast<uint32_t>(value) & 0xFFFFu; }
// The cast restores the sign: -5 is stored as 0xFFFB and read back as -5. Only values from -32768
// to 32767 survive the round trip; 40000 is stored as 0x9C40 and comes back as -25536.
int32_t from_pixels(uint32_t length) { return static_cast<int16_t>(length & 0xFFFFu); }

// Gate for calls that belong inside the loop. A nonzero result is final: callers return it
// directly and do not pass it through fail.
int guarded(svgml* view, const char* name) {
  if (!usable(view)) return glue_error(kplix_invalid);
  const int status = check_in_loop(view, name);
  // A call from outside is reported and still carried out.
  return status == kplix_invalid ? status : 0;
}

}  // namespace
}  // namespace zv::plix

using namespace zv::plix;

// The state itself is packed into the data pointer, which therefore points at nothing and must be
// converted back to an integer, never dereferenced. set_widget_value and set_widget_mode do the
// same.
int set_widget_state(svgml* view, ElementOffset element, int32_t state, int32_t argument) {
  return send_from_app(view, element, ev_setstate, unset, argument,
                       reinterpret_cast<void*>(static_cast<intptr_t>(state)));
}
int set_widget_value(svgml* view, ElementOffset element, int32_t value, int32_t argument) {
  return send_from_app(view, element, ev_setvalue, unset, argument,
                       reinterpret_cast<void*>(static_cast<intptr_t>(value)));
}
// Unlike in the set calls, data is a real address here: the answer is written through it, so value
// must stay valid for the length of the call.
int get_widget_value(svgml* view, ElementOffset element, int32_t* value) {
  return send_from_app(view, element, ev_getvalue, unset, unset, value);
}
int set_widget_text(svgml* view, ElementOffset element, int32_t length, const char* text) {
  // An unset length means a terminated string and is measured here; null text then counts as
  // length 0. An explicit length is passed on as given.
  if (length == static_cast<int32_t>(unset)) {
    length = text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
  }
  return send_from_app(view, element, ev_settext, length, unset, const_cast<char*>(text));
}
// The event has one data pointer, used for the buffer, so the address of length travels in the
// integer argument and the buffer's size in the event's length.
int get_widget_text(svgml* view, ElementOffset element, int32_t size, int32_t* length,
                    char* buffer) {
  if (size <= 0 || length == nullptr || buffer == nullptr) return glue_error(kplix_invalid);
  *length = 0;
  // Both outputs are cleared before sending, so the caller reads an empty string of length 0 if
  // the event fails or nothing answers it. The size check above guarantees room for this byte.
  buffer[0] = '\0';
  return send_from_app(view, element, ev_gettext, size, reinterpret_cast<intptr_t>(length),
                       buffer);
}
int set_widget_image(svgml* view, ElementOffset element, const char* path) {
  // Has to come before the strlen below, which cannot take null.
  if (path == nullptr) return glue_error(kplix_invalid);
  return send_from_app(view, element, ev_setimage, static_cast<intptr_t>(std::strlen(path)),
                       unset, const_cast<char*>(path));
}
int get_widget_image(svgml* view, ElementOffset element, int32_t size, char* buffer) {
  int32_t length = 0;
  const int status = send_from_app(view, element, ev_getimage, size,
                                   reinterpret_cast<intptr_t>(&length), buffer);
  // The buffer is examined only after a successful event; on failure its contents mean nothing.
  if (status != 0) return status;
  // The href field is copied whole: the path must end inside the caller's buffer.
  if (buffer != nullptr && size > 0 && strnlen(buffer, static_cast<size_t>(size)) >=
                                           static_cast<size_t>(size)) {
    // strnlen returns the full size when it meets no terminator. With size 4, "a/b" gives 3 and
    // passes, while four bytes without a zero give 4 and end up here.
    return glue_error(kplix_does_not_fit);
  }
  return 0;
}
int set_widget_mode(svgml* view, ElementOffset element, int32_t mode, int32_t argument) {
  return send_from_app(view, element, ev_setmode, unset, argument,
                       reinterpret_cast<void*>(static_cast<intptr_t>(mode)));
}
int get_widget_mode(svgml* view, ElementOffset element, int32_t* mode) {
  return send_from_app(view, element, ev_getmode, unset, unset, mode);
}
// Raw form of the calls above: nothing is measured or converted, so data must already suit the
// code, a packed integer for ev_setvalue but an address for ev_getvalue.
int send_widget_event(svgml* view, ElementOffset element, int32_t code, intptr_t length,
                      intptr_t argument, void* data) {
  return send_from_app(view, element, code, length, argument, data);
}

namespace {

// Writes content by calling the default widget handling directly instead of sending an event, so
// the element's own handler is not asked through send_event. The element is used as given; callers
// translate 0 themselves.
int direct_content(svgml* view, ElementOffset element, int32_t code, int32_t length,
                   const char* text) {
  if (!usable(view)) return glue_error(kplix_invalid);
  if (length == static_cast<int32_t>(unset)) {
    // Null text is an error here even with an unset length, whereas set_widget_text turns that
    // pair into length 0.
    if (text == nullptr) return glue_error(kplix_invalid);
    length = static_cast<int32_t>(std::strlen(text));
  }
  if (text == nullptr || length < 0) return glue_error(kplix_invalid);
  // Flushing first keeps events queued earlier ahead of this write. A view without a loop skips
  // the step, and the flush result does not stop the write.
  if (PlixLoop* loop = loop_of(view)) static_cast<void>(flush_event_queue(loop));
  const auto now = static_cast<uint64_t>(glue_get_time(view->context));
  return fail(default_widget_event(view, application_endpoint, element,
                                   static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32),
                                   code, length, unset, const_cast<char*>(text)));
}

}  // namespace

int set_text_content(svgml* view, ElementOffset element, int32_t length, const char* text) {
  // Element 0 is refused instead of standing for the root, and the type test below limits the call
  // to text elements.
  const uint8_t* r = usable(view) && element != 0 ? record_of(view, element) : nullptr;
  if (r == nullptr || !text_type(r)) return glue_error(kplix_invalid);
  return direct_content(view, element, ev_settext, length, text);
}
int set_image_content(svgml* view, ElementOffset element, int32_t length, const char* path) {
  return direct_content(view, record_offset(view, element), ev_setimage, length, path);
}

ElementOffset find_widget(svgml* view, ElementOffset parent, uint32_t flags, const char* name) {
  return find_typed(view, parent, flags, name, nullptr);
}
ElementOffset find_text_widget(svgml* view, ElementOffset parent, uint32_t flags,
                               const char* name) {
  return find_typed(view, parent, flags, name, text_type);
}
ElementOffset find_group_widget(svgml* view, ElementOffset parent, uint32_t flags,
                                const char* name) {
  return find_typed(view, parent, flags, name,
                    [](const uint8_t* r) { return type_of(r) == tc_g; });
}
ElementOffset find_image_widget(svgml* view, ElementOffset parent, uint32_t flags,
                                const char* name) {
  return find_typed(view, parent, flags, name,
                    [](const uint8_t* r) { return type_of(r) == tc_image; });
}

// Stateless iteration: pass 0 as after for the first match, then each result to get the next,
// until 0. Flag 0x1 keeps to direct children, 0x2 asks for an id, 0x4 for a widget handler.
ElementOffset find_next_widget(svgml* view, ElementOffset parent, ElementOffset after,
                               uint32_t type, uint32_t flags) {
  if (!usable(view)) {
    static_cast<void>(glue_error(kplix_invalid));
    return 0;
  }
  const ElementOffset top = record_offset(view, parent);
  const uint8_t* p = record_of(view, top);
  if (p == nullptr) return 0;
  const bool children_only = (flags & 0x1) != 0;
  // A record's own length leads to the record right behind it, its total length past its whole
  // subtree. With the parent at 100, length 40 and total 200, the search covers 140 up to but not
  // including 300. From a child at 140 with length 30 and total 80, the full walk goes on to 170
  // and the children-only walk to 220.
  const ElementOffset end = top + load_u32(p + at_total);
  ElementOffset at = top + load_u16(p + at_length);
  if (after != 0) {
    const uint8_t* a = record_of(view, after);
    // An after outside the parent's content ends the search with 0, without a report.
    if (a == nullptr || after < at || after >= end) return 0;
    at = after + (children_only ? load_u32(a + at_total) : load_u16(a + at_length));
  }
  while (at < end) {
    const uint8_t* r = record_of(view, at);
    if (r == nullptr) return 0;
    // Type 0 matches any element. Other codes are compared exactly, without the text mask that
    // text_type applies.
    const bool type_ok = type == 0 || type_of(r) == (type & type_code_mask);
    const bool named_ok = (flags & 0x2) == 0 || load_u16(r + at_id) != 0;
    // The handler field counts only in records that carry the class_widget bit, so that bit is
    // tested before the field is read.
    const bool handler_ok =
        (flags & 0x4) == 0 || ((load_u32(r) & class_widget) != 0 && load_u16(r + at_widget) != 0);
    if (type_ok && named_ok && handler_ok) return at;
    // The minimum step of one header keeps the loop moving forward even if a record holds a length
    // of 0.
    at += std::max<uint32_t>(children_only ? load_u32(r + at_total) : load_u16(r + at_length),
                             record_header_size);
  }
  return 0;
}
ElementOffset find_next_view_widget(svgml* view, ElementOffset after, uint32_t type,
                                    uint32_t flags) {
  return find_next_widget(view, 0, after, type, flags);
}

ElementOffset get_widget_parent(svgml* view, ElementOffset element) {
  if (!usable(view)) {
    static_cast<void>(glue_error(kplix_invalid));
    return 0;
  }
  // The root and the two endpoints have no parent, which is a normal answer and not reported; an
  // offset without a record is an error and is.
  if (element == 0 || element == system_endpoint || element == application_endpoint ||
      element == view->first) {
    return 0;
  }
  const uint8_t* r = record_of(view, element);
  if (r == nullptr) {
    static_cast<void>(glue_error(kplix_invalid));
    return 0;
  }
  const ElementOffset up = load_u32(r + at_parent);
  // A parent lies before its children in the record block. A stored value that is not smaller than
  // the element's own offset is treated as no parent, so climbing by repeated calls always comes
  // to an end.
  return up < element ? up : 0;
}
const char* get_widget_id(svgml* view, ElementOffset element) {
  if (!usable(view)) {
    static_cast<void>(glue_error(kplix_invalid));
    return nullptr;
  }
  return element_id_string(view, record_offset(view, element));
}
const char* get_view_id(svgml* view) { return get_widget_id(view, 0); }

int32_t get_text_capacity(svgml* view, ElementOffset element) {
  const uint8_t* r = usable(view) ? record_of(view, record_offset(view, element)) : nullptr;
  if (r == nullptr || !text_type(r)) {
    static_cast<void>(glue_error(-1));
    return -1;
  }
  const auto capacity = static_cast<int16_t>(load_u16(r + at_text_capacity));
  // The field is 16 bits wide and marks "unset" with -32768, which is translated to the wider
  // unset constant the public calls use. Other values are sign-extended.
  return capacity == -32768 ? static_cast<int32_t>(unset) : capacity;
}

int get_container_position(svgml* view, ElementOffset element, int32_t* x, int32_t* y) {
  const uint8_t* r = container(view, element);
  // container has already reported the error, so the code is returned as it is and not reported
  // twice. The other container calls rely on this as well.
  if (r == nullptr) return kplix_invalid;
  // Either output may be null when the caller wants just one. Only the pixel part is returned; a
  // percent part in the stored length is dropped.
  if (x != nullptr) *x = from_pixels(load_u32(r + at_box_x));
  if (y != nullptr) *y = from_pixels(load_u32(r + at_box_y));
  return 0;
}
int set_container_position(svgml* view, ElementOffset element, int32_t x, int32_t y) {
  uint8_t* r = container(view, element);
  if (r == nullptr) return kplix_invalid;
  // The whole length word is replaced, so a percent part or flag bits stored there before are gone
  // afterwards.
  store_u32(r + at_box_x, pixels(x));
  store_u32(r + at_box_y, pixels(y));
  // Comes after the stores, because cached renderings still reflect the old position.
  static_cast<void>(invalidate_render_caches(view, record_offset(view, element)));
  return 0;
}
int get_container_size(svgml* view, ElementOffset element, int32_t* width, int32_t* height) {
  const uint8_t* r = container(view, element);
  if (r == nullptr) return kplix_invalid;
  if (width != nullptr) *width = from_pixels(load_u32(r + at_box_width));
  if (height != nullptr) *height = from_pixels(load_u32(r + at_box_height));
  return 0;
}
int set_container_size(svgml* view, ElementOffset element, int32_t width, int32_t height) {
  uint8_t* r = container(view, element);
  if (r == nullptr) return kplix_invalid;
  // Both dimensions are always written; there is no "leave unchanged" value as in
  // set_group_layout.
  store_u32(r + at_box_width, pixels(width));
  store_u32(r + at_box_height, pixels(height));
  static_cast<void>(invalidate_render_caches(view, record_offset(view, element)));
  return 0;
}
int set_container_color(svgml* view, ElementOffset element, uint32_t colour) {
  uint8_t* r = container(view, element);
  if (r == nullptr) return kplix_invalid;
  // The colour is stored unconverted, so the caller supplies it in the format the record uses.
  store_u32(r + at_viewport_fill, colour);
  static_cast<void>(invalidate_render_caches(view, record_offset(view, element)));
  return 0;
}
// Writes ten consecutive 32-bit fields, at offsets 60 to 96, and skips unset entries so a caller
// can change some and keep the rest. All checks come before the first store, so a refused call
// changes nothing.
int set_group_layout(svgml* view, ElementOffset element, const int32_t values[10]) {
  uint8_t* r = usable(view) ? record_of(view, record_offset(view, element)) : nullptr;
  if (r == nullptr || type_of(r) != tc_g || values == nullptr) return glue_error(kplix_invalid);
  for (uint32_t i = 0; i < 10; ++i) {
    if (values[i] == static_cast<int32_t>(unset)) continue;
    // Entries 3 to 6 are given as whole numbers and stored as 16.16 fixed point: 3 becomes
    // 0x00030000.
    const bool transform = i >= 3 && i <= 6;
    // The shift is done on the unsigned value, so negatives work by wrapping: -2 becomes
    // 0xFFFE0000, which is -2.0 in 16.16. Entries 3 to 6 must fit 16 signed bits, as higher bits
    // are shifted out.
    const auto value = static_cast<uint32_t>(values[i]);
    store_u32(r + at_group_fields + 4 * i, transform ? value << 16 : value);
  }
  static_cast<void>(invalidate_render_caches(view, record_offset(view, element)));
  return 0;
}

int load_view(svgml* view, void* handler_data, PlixViewFunction handler, const char* path,
              uint32_t flags) {
  if (const int status = guarded(view, "load_view"); status != 0) return status;
  if (path == nullptr || path[0] == '\0') return glue_error(kplix_invalid);
  // As in direct_content, queued events go first, here ahead of the load.
  if (PlixLoop* loop = loop_of(view)) static_cast<void>(flush_event_queue(loop));
  return fail(load_view_relative(view, handler_data, handler, nullptr, path, flags));
}
int unload_view(svgml* view, uint32_t flags) {
  if (const int status = guarded(view, "unload_view"); status != 0) return status;
  const int status = request_unload_view(view, flags);
  // The redraw is posted only when the unload was accepted. Its own result is dropped, so the
  // return value speaks for the unload alone.
  if (status == 0) static_cast<void>(glue_post_request(view->context, request_redraw));
  return fail(status);
}
int move_view_top(svgml* view) {
  if (const int status = guarded(view, "move_view_top"); status != 0) return status;
  return fail(move_view_to_top(view, nullptr));
}
int reset_views(svgml* view) {
  if (!usable(view)) return glue_error(kplix_invalid);
  // This request signals failure by returning null, not a code, so it is mapped to kplix_invalid.
  // Unlike in unload_view, a failure to post the redraw is returned to the caller.
  if (request_view_reset(view) == nullptr) return glue_error(kplix_invalid);
  return fail(glue_post_request(view->context, request_redraw));
}
int redraw_view(svgml* view) {
  if (!usable(view)) return glue_error(kplix_invalid);
  return fail(glue_invalidate(view->context));
}
int post_view_request(svgml* view, int code) {
  if (!usable(view)) return glue_error(kplix_invalid);
  return fail(glue_post_request(view->context, code));
}
int exit_event_loop(svgml* view, int code) {
  if (!usable(view)) return glue_error(kplix_invalid);
  return fail(glue_exit(view->context, code));
}
int animate_widget(svgml* view, ElementOffset element, int32_t code, uint32_t flags) {
  if (const int status = guarded(view, "animate_widget"); status != 0) return status;
  // Element 0 becomes the root, so a nonzero code reaches the timed elements of the entire view.
  // With code 0 the element must itself be timed for anything to happen.
  return fail(trigger_animations(view, record_offset(view, element),
                                 glue_get_time(view->context), code, flags));
}
int set_widget_timer(svgml* view, int64_t delay, void* data) {
  if (!usable(view)) return glue_error(kplix_invalid);
  // The timer is set for the application endpoint, not for an element, which is why this call
  // takes none.
  return fail(set_element_timer(view, application_endpoint, delay, data));
}
int register_widget_handler(svgml* view, const char* name, WidgetHandler handler) {
  if (!usable(view) || name == nullptr || name[0] == '\0' || handler == nullptr) {
    return glue_error(kplix_invalid);
  }
  // The handler is registered with the context, so it is not tied to the view passed in.
  return fail(register_handler(view->context, name, handler));
}
int reload_file(svgml* view, const char* path) {
  if (!usable(view) || path == nullptr || view->context->cache == nullptr) {
    return glue_error(kplix_invalid);
  }
  return fail(cache_reload_path(view->context->cache, path));
}

// Copies an element of template_view into view before the named sibling. It runs in a fixed order:
// check, find all three elements, open the edit, take handles, insert, release. The target must be
// in the preload state; the template view just has to be usable.
int insert_widget(svgml* view, const char* parent_name, const char* sibling_name,
                  const char* new_id, svgml* template_view, const char* template_name,
                  uint32_t template_flags, int symbols_only) {
  const auto named = [](const char* s) { return s != nullptr && s[0] != '\0'; };
  if (!usable(view) || !usable(template_view) || (view->state & preload_state) == 0 ||
      !named(parent_name) || !named(sibling_name) || !named(template_name)) {
    return glue_error(kplix_invalid);
  }
  const ElementOffset parent = find_element(view, 0, 0, 8, 0, parent_name);
  const ElementOffset sibling = find_element(view, 0, 0, 8, 0, sibling_name);
  constexpr uint32_t tc_symbol = 0x7418;
  // With symbols_only the search is narrowed to the symbol type; otherwise type 0 leaves it open.
  const ElementOffset source = find_element(template_view, 0, 0, template_flags,
                                            symbols_only != 0 ? tc_symbol : 0, template_name);
  // All three lookups are settled before the edit opens, so a missing name leaves the view's state
  // and structure untouched.
  if (parent == no_element || sibling == no_element || source == no_element) {
    return glue_error(kplix_invalid);
  }
  // The edit needs the structural-edit bit, which the view gets back as it was.
  const MutableScope edit(view);
  // Offsets are positions in the record block, which the insertion changes, so the elements are
  // held by handle during the edit.
  const ElementHandle parent_handle = acquire_element_handle(view, parent);
  const ElementHandle sibling_handle = acquire_element_handle(view, sibling);
  const ElementHandle source_handle = acquire_element_handle(template_view, source);
  const ElementHandle inserted = insert_template_before(view, sibling_handle, parent_handle, new_id,
                                                template_view, source_handle);
  // A failed insert yields 0, which is no handle to release. The three handles taken above are
  // released on both paths, and still inside the edit scope, which ends when the function returns.
  if (inserted != 0) static_cast<void>(release_element_handle(view, inserted));
  static_cast<void>(release_element_handle(template_view, source_handle));
  static_cast<void>(release_element_handle(view, sibling_handle));
  static_cast<void>(release_element_handle(view, parent_handle));
  return inserted != 0 ? 0 : glue_error(kplix_invalid);
}

int remove_widget(svgml* view, const char* name) {
  if (!usable(view) || (view->state & preload_state) == 0 || name == nullptr || name[0] == '\0') {
    return glue_error(kplix_invalid);
  }
  const ElementOffset element = find_element(view, 0, 0, 8, 0, name);
  if (element == no_element) return glue_error(kplix_invalid);
  // Opened only once the element is known to exist, and it stays open until remove_element has
  // run, since the scope ends at the return.
  const MutableScope edit(view);
  const ElementHandle handle = acquire_element_handle(view, element);
  return fail(remove_element(view, handle));
}
