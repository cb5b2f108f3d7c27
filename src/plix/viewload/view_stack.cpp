/*
 * Takes views from reading to closing. The functions set state bits on a view, tell its input
 * processing through lifecycle events and the renderer through note_view_changed; a view that is
 * done with is marked finished here and left for the loop to free. Posted events are flushed in
 * the middle of several functions, so handlers can run there and change views. follow_link joins
 * the parts: it finds the link, closes views through request_unload_view and then opens the href.
 */
#include "plix/viewload/view_stack.h"

#include <cstring>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/event_codes.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/references.h"
#include "plix/viewload/view_loader.h"
#include "plix/viewload/view_runtime.h"

using namespace zv::plix;

namespace {

// Paired with a low word of 0 this forms the most negative 64-bit time, which stands for an event
// without a time.
constexpr uint32_t unset_time_high = 0x80000000;
constexpr int32_t unset_coordinate = static_cast<int32_t>(0x80000000);
// Larger than a real stack, so the closing loop ends at a main view or the bottom view instead of
// at the count.
constexpr int32_t all_views = 32767;
constexpr uint32_t position_record_tag = 0x10010;
// A widget type word from 1 to 65280 is the offset of a name in the view; 65281 to 65535 are ids
// that the context's handler_name turns into names.
constexpr uint32_t max_widget_name_offset = 65280;

void* no_data() { return reinterpret_cast<void*>(static_cast<uintptr_t>(no_element)); }

bool usable(const svgml* view) {
  return view != nullptr && view->mem != nullptr && context_check(view->context) == 0;
}

// The casts to unsigned come first so that the shift brings in no sign bits: time 0x100000005
// splits into low 5 and high 1.
uint32_t low_word(int64_t time) { return static_cast<uint32_t>(static_cast<uint64_t>(time)); }
uint32_t high_word(int64_t time) {
  return static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32);
}

// A lifecycle event through the view's input processing, to its first element.
int lifecycle_event(svgml* view, int32_t code, uint32_t time_low, uint32_t time_high) {
  return view_input_event(view, time_low, time_high, code, view->mem->activation_x,
                          view->mem->activation_y, no_data());
}

// The error event from the system to the application: the code, the caller's report word and
// what failed (1 the load, 2 the load event).
void report_to_application(svgml* view, int code, int report, uintptr_t what) {
  static_cast<void>(send_event(view, system_endpoint, application_endpoint, 0, unset_time_high,
                               ev_error, code, report, reinterpret_cast<void*>(what)));
}

// The view starts closing; without a close transition it is finished at once.
void start_closing(svgml* view, uint32_t flags) {
  // The bit is set before the hook runs, so a further request_unload_view made from inside it
  // returns at once.
  view->state |= view_closing;
  const auto close = view_render_hooks().start_close;
  if (close == nullptr || close(view, flags) != 0) view->state |= view_finished;
  note_view_changed(view);
}

// How many views a link's target closes before it opens its href.
int views_to_close(int8_t target) {
  switch (target) {
    case target_replace: return 1;
    case target_parent: return 2;
    case target_grandparent: return 3;
    case target_top: return all_views;
    // Self, blank, reuse and overlay close nothing.
    default: return 0;
  }
}

// The a element at or above element that the event code actuates, or 0x80000000.
ElementOffset find_link(svgml* view, ElementOffset element, int32_t code) {
  // An a element whose actuate event differs does not end the search: a click inside it can still
  // reach an outer link.
  for (ElementOffset at = element; at != no_element;) {
    const uint8_t* record = checked_record(view, at);
    if (record == nullptr) return no_element;
    if ((load_u32(record) & type_code_mask) == type_word_a) {
      uint32_t actuate = load_u32(record + at_link_actuate);
      if (actuate == no_element) actuate = ev_click;
      if (static_cast<int32_t>(actuate) == code) return at;
    }
    at = load_u32(record + at_parent);
  }
  return no_element;
}

// Asks the views from the link's view down to unload, as its target says. False when nothing
// more may happen (an empty href with only the bottom view left).
bool close_for_link(svgml* view, int count, bool empty_href) {
  svgml* bottom = bottom_view(view->context);
  int closed = 0;
  // Views already closing are passed over without being counted. With a count of 2 and the second
  // view closing, the first and third are asked to unload.
  for (svgml* at = view; at != nullptr && at != bottom && closed < count; at = at->down) {
    // Tested before the view is touched, so an empty href cannot leave the bottom view alone.
    // Views higher up may already have been asked to close by then.
    if (at->down == bottom && empty_href) return false;
    if ((at->state & view_closing) != 0) continue;
    static_cast<void>(request_unload_view(at, 0));
    // A main view is asked to close as well, but nothing below it is.
    if ((at->creation_flags & create_main_view) != 0) break;
    ++closed;
  }
  return true;
}

}  // namespace

int read_view(svgml* view, int report) {
  if (!usable(view)) return glue_error(kplix_invalid);
  // The other creation flags are masked off because load_view_bytes refuses them with 22.
  const int status =
      load_view_bytes(view, view->creation_flags & (create_from_cache | create_animated));
  if (status == kplix_ok) {
    view->creation_flags &= ~create_deferred;
    // The event's result becomes the return value, so a non-zero answer from the view counts as a
    // failure even though its elements were read.
    const int result = lifecycle_event(view, ev_load, 0, unset_time_high);
    if (result != 0 && report != 0) {
      report_to_application(view, result, report, 2);
    }
    return result;
  }
  const char* below = view->down != nullptr ? view->down->mem->path : "(null)";
  glue_report_error(view->mem->path, 0, status, "Failed to read SVGML", view->mem->path, below);
  static_cast<void>(glue_error(status));
  if (report != 0) {
    report_to_application(view, status, report, 1);
  }
  return status;
}

int load_view_relative(svgml* view, void* user_data, PlixViewFunction handler,
                       PlixViewFunction event_hook, const char* path, uint32_t flags) {
  if (!usable(view) || path == nullptr || *path == '\0' ||
      (flags & load_relative_refused_flags) != 0) {
    return glue_error(kplix_invalid);
  }
  const svgmlumem& mem = *view->mem;
  if (user_data == nullptr) user_data = mem.user_data;
  if (handler == nullptr) handler = mem.handler;
  if (event_hook == nullptr) event_hook = mem.event_hook;
  flush_posted_events(view->context);
  int status = 0;
  svgml* opened = open_view_with({view, view->context, path, mem.width, mem.height, flags,
                                  user_data, handler, event_hook, mem.link_function,
                                  mem.trace_hook},
                                 &status);
  // The fallback keeps a null view from being returned as success.
  if (opened == nullptr) return status != 0 ? status : kplix_invalid;
  // Copied before the read because read_view sends the load event with the new view's activation
  // point.
  opened->mem->activation_x = mem.activation_x;
  opened->mem->activation_y = mem.activation_y;
  if ((flags & create_deferred) != 0) return kplix_ok;
  status = read_view(opened, 0);
  if (status != 0) {
    opened->state |= view_finished;
    note_view_changed(opened);
  }
  return status;
}

int request_unload_view(svgml* view, uint32_t flags) {
  if (!usable(view) || (flags & ~unload_flag_allowed) != 0) return glue_error(kplix_invalid);
  // Tested ahead of the DO flag, so asking again for a view that is already closing gives 0.
  if ((view->state & view_closing) != 0) return kplix_ok;
  if ((view->creation_flags & create_no_unload) != 0) return glue_error(kplix_bad_state);
  if ((view->creation_flags & create_deferred) != 0 && view->end <= view->first) {
    // Never read: nothing was announced, so nothing is told of its end either.
    view->creation_flags &= ~create_deferred;
    view->state |= view_finished;
    note_view_changed(view);
    return kplix_ok;
  }
  // The view hears of its end, and the posted events are delivered, while it is not yet marked
  // closing. The result is dropped: a handler cannot refuse the unload.
  static_cast<void>(lifecycle_event(view, ev_unload, 0, unset_time_high));
  flush_posted_events(view->context);
  start_closing(view, flags);
  return kplix_ok;
}

svgml* request_view_reset(svgml* view) {
  if (view != nullptr && (view->state & view_closing) == 0) view->state |= view_reset_requested;
  return view;
}

int reload_all_views(svgml* view, uint32_t time_low, uint32_t time_high) {
  if (!usable(view)) return glue_error(kplix_invalid);
  for (svgml* at = find_focus_view(view); at != nullptr; at = next_focus_view(at)) {
    if ((at->state & view_takes_input) != 0) {
      static_cast<void>(lifecycle_event(at, ev_reload, time_low, time_high));
    }
  }
  return kplix_ok;
}

svgml* abort_view(svgml* view) {
  if (!usable(view)) {
    static_cast<void>(glue_error(kplix_invalid));
    return nullptr;
  }
  view->state |= view_finished;
  static_cast<void>(reset_store(view));
  note_view_changed(view);
  flush_posted_events(view->context);
  // Comes after the flush, so timers and callbacks that handlers start during it are dropped too.
  cancel_view_callbacks(view);
  return nullptr;
}

svgml* open_view_fixed(svgml* view, void* user_data, PlixViewFunction handler,
                       const char* path, uint32_t flags) {
  if (!usable(view) || (flags & open_fixed_refused_flags) != 0) {
    static_cast<void>(glue_error(kplix_invalid));
    return nullptr;
  }
  const svgmlumem& mem = *view->mem;
  // Unlike load_view_relative, a null user_data or handler is passed on as it is, not replaced by
  // the view's own.
  return read_svgml_with({view, view->context, path, mem.width, mem.height,
                          flags | create_no_unload, user_data, handler, mem.event_hook,
                          mem.link_function, mem.trace_hook},
                         nullptr);
}

int follow_link(svgml* view, ElementOffset element, int32_t code, int32_t x, int32_t y,
                void* user_data, PlixViewFunction handler, int mode) {
  if (!usable(view) || (view->state & view_takes_input) == 0) return kplix_ok;
  if (element == no_element || checked_record(view, element) == nullptr) return kplix_ok;
  const auto bounds = view_render_hooks().element_bounds;
  // Only when both coordinates are unset is the element's centre used: left 10 and width 25 give x
  // = 10 + 12 = 22. Coordinates given by the caller are not stored as the activation point.
  if (x == unset_coordinate && y == unset_coordinate && bounds != nullptr) {
    int32_t left = 0, top = 0, width = 0, height = 0;
    if (bounds(view, element, &left, &top, &width, &height) == 0) {
      x = left + width / 2;
      y = top + height / 2;
      view->mem->activation_x = x;
      view->mem->activation_y = y;
    }
  }
  const ElementOffset link = find_link(view, element, code);
  if (link == no_element) return kplix_ok;
  PlixContext* context = view->context;
  const uint8_t* record = checked_record(view, link);
  const int64_t now = glue_get_time(context);
  // In mode 1 a link with an id first sends activate to its parent, or to the application when it
  // has no parent.
  if (mode == 1 && load_u16(record + at_id) != 0) {
    const ElementOffset parent = load_u32(record + at_parent);
    static_cast<void>(send_event(view, link, parent == no_element ? application_endpoint : parent,
                                 low_word(now), high_word(now), ev_activate, x, y, no_data()));
    record = checked_record(view, link);  // a handler may have edited the view
    if (record == nullptr) return kplix_ok;
  }
  const auto target = static_cast<int8_t>(record[at_link_target]);
  // The field may hold 96 characters with no terminator; the extra zero byte ends the string. The
  // copy also stays valid when later handlers edit the view.
  char href[link_href_size + 1] = {};
  std::memcpy(href, record + at_link_href, link_href_size);
  const bool empty_href = href[0] == '\0';

  // When the href is already open, raising that view completes the link and nothing is closed or
  // read. Otherwise the link goes on to open it as an ordinary view.
  if (target == target_reuse || target == target_overlay) {
    flush_posted_events(context);
    char resolved[resolved_path_size];
    if (!empty_href &&
        resolve_path(view->mem->path, href, resolved, sizeof resolved) == kplix_ok) {
      if (svgml* open = find_view_by_path(view, resolved)) {
        static_cast<void>(move_view_to_top(open, nullptr));
        return kplix_ok;
      }
    }
  }
  if (const int count = views_to_close(target); count > 0) {
    if (!close_for_link(view, count, empty_href)) return kplix_ok;
  }
  // A link without an href does no more than close views.
  if (empty_href) return kplix_ok;

  // Defaults from the link's view, or from the first open view below it when it is closing.
  svgml* defaults = view;
  // With the parent target on a stack A, B, C above the bottom view, A and B are closing, so C
  // supplies the user data and handler. If no open view is found, the link's own view still does.
  // Size and hooks come from the link's view in either case.
  if ((view->state & view_closing) != 0) {
    svgml* bottom = bottom_view(context);
    for (svgml* at = view->down; at != nullptr && at != bottom; at = at->down) {
      if ((at->state & view_closing) == 0) {
        defaults = at;
        break;
      }
    }
  }
  if (user_data == nullptr) user_data = defaults->mem->user_data;
  if (handler == nullptr) handler = defaults->mem->handler;
  flush_posted_events(context);
  const uint32_t flags =
      (target == target_top || target == target_blank) ? create_main_view : 0;
  const svgmlumem& mem = *view->mem;
  int status = 0;
  svgml* opened = read_svgml_with({view, context, href, mem.width, mem.height, flags, user_data,
                                   handler, mem.event_hook, mem.link_function, mem.trace_hook},
                                  &status);
  if (opened == nullptr) return status != 0 ? status : kplix_invalid;
  if ((view->state & view_borrowed) == 0) {
    // Looked up again because the flushes and unload events since the last lookup may have changed
    // the store.
    if (uint8_t* writable = checked_record(view, link)) {
      store_u32(writable + at_link_opened, get_view_number(opened));
    }
  }
  // Posted rather than sent, so the new view gets its load event from a later flush, with the
  // link's point and time.
  static_cast<void>(post_event(opened, system_endpoint, system_endpoint, low_word(now),
                               high_word(now), ev_load, x, y, no_data()));
  return kplix_ok;
}

bool is_scroll_indicator(svgml* view, ElementOffset element) {
  if (!usable(view)) return false;
  const uint8_t* record = checked_record(view, element);
  if (record == nullptr || (load_u32(record) & class_widget) == 0) return false;
  const uint32_t type = load_u16(record + at_widget);
  const char* name = nullptr;
  // Type 0 matches neither range, which leaves the name null and the answer false.
  if (type >= 1 && type <= max_widget_name_offset) {
    name = get_name_string(view, type);
  } else if (type > max_widget_name_offset && view->context->handler_name != nullptr) {
    name = view->context->handler_name(view, type, nullptr);
  }
  // 16 is the full length of the literal, so a longer name such as "scroll-indicator-x" matches
  // too.
  return name != nullptr && std::strncmp(name, "scroll-indicator", 16) == 0;
}

int send_position_value(svgml* view, ElementOffset source, ElementOffset target,
                        uint32_t time_low, uint32_t time_high, int32_t a, int32_t b, int32_t c,
                        int32_t argument) {
  if (!usable(view)) return glue_error(kplix_invalid);
  // The record lives in this call's frame; a receiver that needs the values later has to copy
  // them.
  int32_t record[4] = {static_cast<int32_t>(position_record_tag), a, b, c};
  return send_event(view, source, target, time_low, time_high, ev_setvalue, 1, argument, record);
}
