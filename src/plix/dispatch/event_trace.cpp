/*
 * Prints dispatched events as log lines and takes capture callbacks out of the loop's slot table.
 * The tracers have the signature of a widget handler, so dispatch can call them through a view's
 * trace hook; they turn the three event values and the element names into short text and return 0.
 * The cancel functions find slots by view, and by element where one is given, and leave the actual
 * removal to one helper. That helper keeps the table without gaps, which both the search for its
 * end and the running chain's cursor rely on.
 */
#include "plix/dispatch/event_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/sys/assert.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/platform.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/element_handles.h"
#include "plix/model/keyword_tables.h"
#include "plix/model/tree_queries.h"

namespace zv::plix {
namespace {

constexpr size_t name_columns = 30;
constexpr size_t number_size = 32;

// Holds the text of the three values for the length of one trace call. The data pointer is printed
// as a number too, so only its low 32 bits show.
struct Numbers {
  char length[number_size];
  char argument[number_size];
  char data[number_size];
  Numbers(intptr_t l, intptr_t a, void* d) {
    format_trace_number(l, length, sizeof length);
    format_trace_number(a, argument, sizeof argument);
    format_trace_number(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(d)), data,
                        sizeof data);
  }
};

const char* event_label(int32_t code) { return event_name(code, "UNKNOWN"); }

// Keeps a slot's frame of the running chain: a removal below the cursor moves it down.
void remove_slot(PlixLoop& loop, svgml* view, uint32_t index) {
  auto& slots = loop.frame_callbacks;
  // The handle has to be released before the shift below overwrites it. Both callers have checked
  // that the slot belongs to this view.
  if (slots[index].handle != 0) {
    static_cast<void>(release_element_handle(view, slots[index].handle));
  }
  // With the cursor at 2, removing slot 1 moves the entry from 2 to 1 and the cursor follows it.
  // Removing the slot at the cursor leaves the cursor alone.
  if (index < loop.frame_cursor) --loop.frame_cursor;
  uint32_t last = index;
  for (uint32_t i = index + 1; i < slots.size(); ++i) {
    if (slots[i].hook == nullptr && slots[i].handler == nullptr) break;
    slots[i - 1] = slots[i];
    last = i;
  }
  // Clears the vacated last slot, or the removed one if nothing followed. Its handle is not
  // released, as the entry now lives one slot lower.
  slots[last] = PlixFrameCallback{};
}

}  // namespace

void format_trace_number(intptr_t value, char* out, size_t size) {
  const auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(value)));
  const auto bits = static_cast<uint32_t>(low);
  // Widened to 64 bits first, because the magnitude of the smallest 32-bit value does not fit in
  // 32.
  const int64_t magnitude = std::llabs(int64_t{low});
  if (bits == 0x80000000u) {
    std::snprintf(out, size, "UNDEF");
  } else if (magnitude > 0xFFFF) {
    // 0x12345 becomes "0001:2345". The range is chosen by magnitude but the digits come from the
    // raw bits, so -2000 prints as "FFFFF830" in the next case, while 1024 prints as "0400" and -5
    // as "-5".
    std::snprintf(out, size, "%04X:%04X", bits >> 16, bits & 0xFFFF);
  } else if (magnitude >= 1024) {
    std::snprintf(out, size, "%04X", bits);
  } else {
    std::snprintf(out, size, "%d", low);
  }
}

const char* trace_name(svgml* view, ElementOffset element) {
  const char* name = element == application_endpoint && view != nullptr && view->mem != nullptr
                         ? view->mem->path
                         : element_id_string(view, element);
  if (name == nullptr) return "";
  const size_t length = std::strlen(name);
  // Points into the original string and copies nothing. The end is kept: a path of 34 characters
  // loses its first 4.
  return length > name_columns ? name + (length - name_columns) : name;
}

}  // namespace zv::plix

using namespace zv::plix;

int trace_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t, uint32_t,
                int32_t code, intptr_t length, intptr_t argument, void* data) {
  const Numbers n(length, argument, data);
  log_line("PLIX: %18s %30s --> %-30s (%s,%s,%s)", event_label(code), trace_name(view, source),
           trace_name(view, target), n.length, n.argument, n.data);
  return 0;
}

int trace_callback(svgml* view, ElementOffset source, ElementOffset, uint32_t, uint32_t,
                   int32_t code, intptr_t length, intptr_t argument, void* data) {
  const Numbers n(length, argument, data);
  log_line("%s", "________________________________________________________________________________");
  log_line("PLIX:     view: %s", view != nullptr && view->mem != nullptr ? view->mem->path : "");
  log_line("PLIX:   widget: %s", trace_name(view, source));
  log_line("PLIX:    event: %s", event_label(code));
  log_line("PLIX:        x: %s", n.length);
  log_line("PLIX:        y: %s", n.argument);
  log_line("PLIX:        z: %s", n.data);
  // The profile then covers the time from one application callback to the next.
  static_cast<void>(profile_reset());
  return 0;
}

int trace_event_hook(svgml* view, ElementOffset source, ElementOffset target,
                     uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                     intptr_t argument, void* data) {
  static_cast<void>(trace_event(view, source, target, time_low, time_high, code, length,
                                argument, data));
  return 0;
}

int trace_nothing(svgml*, ElementOffset, ElementOffset, uint32_t, uint32_t, int32_t, intptr_t,
                  intptr_t, void*) {
  return 0;
}

int cancel_frame_callback(svgml* view, ElementOffset element) {
  if (view == nullptr || element == no_element) return glue_error(kplix_invalid);
  PlixLoop* loop = loop_of(view);
  if (loop == nullptr) return glue_error(kplix_invalid);
  for (uint32_t i = 0; i < kplix_frame_callback_slots; ++i) {
    const PlixFrameCallback& slot = loop->frame_callbacks[i];
    if (slot.view != view || (slot.hook == nullptr && slot.handler == nullptr)) continue;
    // Slots store handles, so each is resolved to its present offset for the comparison. An
    // element captured twice needs two calls.
    if (get_handle_offset(view, slot.handle) != element) continue;
    remove_slot(*loop, view, i);
    return kplix_ok;
  }
  return kplix_ok;
}

int cancel_view_frame_callbacks(svgml* view) {
  if (view == nullptr) return glue_error(kplix_invalid);
  PlixLoop* loop = loop_of(view);
  if (loop == nullptr) return glue_error(kplix_invalid);
  for (uint32_t i = 0; i < kplix_frame_callback_slots;) {
    const PlixFrameCallback& slot = loop->frame_callbacks[i];
    if (slot.view == view && (slot.hook != nullptr || slot.handler != nullptr)) {
      remove_slot(*loop, view, i);  // the next slot has moved into i
      continue;
    }
    ++i;
  }
  return kplix_ok;
}
