// Event dispatch. The loop record (PlixLoop) holds all of the state; Dispatcher is a short-lived
// view of it for one call. A posted event remembers its view by pointer, so before a queued
// event runs its view is looked up in the context's stack: a view freed while its events
// waited drops them instead of being touched.

#include "plix/dispatch/event_dispatch.h"

#include <cstring>

#include "plix/dispatch/dispatch_hooks.h"
#include "plix/dispatch/inherited_state.h"
#include "plix/dispatch/widget_types.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/platform.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"

namespace zv::plix {
namespace {

// Where the old overflow report pointed; kept so that reports stay recognisable.
constexpr const char* overflow_file = "source/plix/libplix/event/call_event_handler";
constexpr int overflow_line = 572;

// The stack position of the outermost dispatch running on this thread and the nesting count.
thread_local uintptr_t t_dispatch_base = 0;
// Nesting is counted per thread and not per loop, because every loop dispatched on a thread uses
// up the same stack.
thread_local uint32_t t_dispatch_nesting = 0;

// Deep still lets the event through after a report; Refuse stops it before the walk looks at an
// element.
enum class StackVerdict { Fine, Deep, Refuse };

// Measures how far below the thread's outermost dispatch this one runs.
class StackGuard {
 public:
  // Stays out of line so that frame address 0 is the constructor's own frame, just below the walk
  // that made the guard. The base and later positions are then taken the same way and their
  // difference is real stack use. The outermost guard sets the base.
  [[gnu::noinline]] StackGuard()
      : m_here(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))) {
    if (t_dispatch_nesting++ == 0) t_dispatch_base = m_here;
  }
  ~StackGuard() { --t_dispatch_nesting; }
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

  StackVerdict verdict() const {
    // The stack grows downwards, so a nested dispatch has the lower address. A position above the
    // base counts as depth 0 instead of wrapping to a huge unsigned value.
    const uintptr_t depth = t_dispatch_base > m_here ? t_dispatch_base - m_here : 0;
    static_cast<void>(stack_meter(0));  // keeps the profile's peak figure
    const int64_t room = stack_room();
    // A negative room is not taken as a shortage, so then the depth alone decides. With limits of
    // 16,756 and 262,144 bytes, a depth of 20,000 gives Deep and 300,000 gives Refuse; low room
    // refuses even at depth 0.
    if (depth > stack_refuse_bytes || (room >= 0 && room < int64_t{stack_reserve_bytes})) {
      return StackVerdict::Refuse;
    }
    return depth > stack_report_bytes ? StackVerdict::Deep : StackVerdict::Fine;
  }

 private:
  uintptr_t m_here;
};

bool is_endpoint(ElementOffset offset) {
  return offset == system_endpoint || offset == application_endpoint;
}

// Raises the loop's dispatch depth for its lifetime.
class DepthScope {
 public:
  explicit DepthScope(PlixLoop& loop) : m_loop(loop) { ++m_loop.dispatch_depth; }
  ~DepthScope() { --m_loop.dispatch_depth; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  bool outermost() const { return m_loop.dispatch_depth == 1; }

 private:
  PlixLoop& m_loop;
};

// An element passed to the application: a handle for the call with debug flag 2, released
// afterwards, so the application never keeps a stale one.
class AppElement {
 public:
  // Endpoints, and elements while the flag is off, pass through as plain offsets. A zero handle is
  // not released by the destructor.
  AppElement(svgml* view, ElementOffset offset) : m_view(view), m_value(offset) {
    if (is_view_element(view, offset) &&
        test_debug_flag(view->context, debug_flag_handles) != 0) {
      m_handle = acquire_element_handle(view, offset);
      m_value = m_handle;
    }
  }
  ~AppElement() {
    if (m_handle != 0) static_cast<void>(release_element_handle(m_view, m_handle));
  }
  // A copy would release the same handle a second time.
  AppElement(const AppElement&) = delete;
  AppElement& operator=(const AppElement&) = delete;
  ElementOffset value() const { return m_value; }

 private:
  svgml* m_view;
  ElementOffset m_value;
  ElementHandle m_handle = 0;
};

// Both send and post end in deliver, which picks the starting element and calls walk; walk runs
// one widget handler or falls through to to_application. Handlers that send again come in through
// a new Dispatcher on the same loop, so whatever must survive nesting belongs in the loop and not
// here.
class Dispatcher {
 public:
  explicit Dispatcher(PlixLoop& loop) : m_loop(loop) {}

  int send(const PlixPostedEvent& e) {
    int result = 0;
    {
      DepthScope depth(m_loop);
      // Posts already waiting go first, at whatever depth, so they are handled before the event
      // being sent.
      flush();
      result = deliver(e);
      // Runs while the depth is still 1, so a post made by one of these handlers joins the ring
      // and the same flush loop picks it up.
      if (depth.outermost()) flush();
    }
    return result;
  }

  // Events sent at once still answer 0 here: the handler's result, or a refusal for depth, does
  // not reach the poster.
  int post(const PlixPostedEvent& e) {
    if ((e.view->state & view_preload) != 0) return kplix_ok;
    if (e.code == ev_paint || (e.code >= ev_setvalue && e.code <= ev_getmode) ||
        m_loop.dispatch_depth == 0) {
      static_cast<void>(send(e));
      return kplix_ok;
    }
    // Both indexes name the last slot used and move before access. Equal indexes mean empty, so
    // one slot stays unused to tell full from empty: with 40 slots, 39 events can wait, and a
    // write index of 39 wraps to 0.
    const uint32_t next = (m_loop.post_write + 1) % kplix_post_ring_slots;
    if (next == m_loop.post_read) return glue_error(kplix_queue_full);
    m_loop.posted[next] = e;
    m_loop.post_write = next;
    return kplix_ok;
  }

  void flush() {
    while (m_loop.post_read != m_loop.post_write) {
      m_loop.post_read = (m_loop.post_read + 1) % kplix_post_ring_slots;
      // The read index has moved and the event is copied before its handler runs. A nested send
      // flushes this same ring, so the handler must neither meet its own event again nor have the
      // slot overwritten beneath it.
      const PlixPostedEvent e = m_loop.posted[m_loop.post_read];
      if (on_stack(e.view)) static_cast<void>(deliver(e));
    }
  }

  int walk(const PlixPostedEvent& e) {
    StackGuard guard;
    switch (guard.verdict()) {
      case StackVerdict::Refuse:
        // The status of the report becomes the result of the dispatch, and no handler, tracer or
        // hook has run.
        return report_overflow();
      case StackVerdict::Deep:
        static_cast<void>(report_overflow());
        break;
      case StackVerdict::Fine:
        break;
    }
    svgml* view = e.view;
    // A view that does not take input still lets error and signal events from the system to the
    // application through; other events end here with 0.
    if ((view->state & view_takes_input) == 0 &&
        !(e.source == system_endpoint && e.target == application_endpoint &&
          (e.code == ev_error || e.code == ev_signal))) {
      return kplix_ok;
    }
    // Script events are read from the target alone, not from its ancestors. A target that has them
    // stops the loop at its first step, even with widget type 0, so it does not pass the event on
    // to a parent.
    const int32_t script = is_view_element(view, e.target) ? script_events(view, e.target)
                                                           : int32_t{kw_none};
    for (ElementOffset at = e.target; is_view_element(view, at);) {
      const uint8_t* record = checked_record(view, at);
      const uint32_t type_word = load_u32(record + at_type);
      const uint32_t type = (type_word & class_widget) != 0 ? load_u16(record + at_widget) : 0;
      if (script == kw_none && type == 0) {
        // Parents lie before their children; anything else ends the walk.
        const ElementOffset parent = load_u32(record + at_parent);
        // Going only to strictly smaller offsets guarantees an end. From 0x80 a parent of 0x40 is
        // followed, while a parent of 0x80 or 0x90 ends the walk and the event goes to the
        // application.
        at = parent < at ? parent : no_element;
        continue;
      }
      const WidgetHandler handler = resolve_widget_handler(view, m_loop, type);
      const WidgetHandler tracer = dispatch_hooks().trace_event;
      // Only the event tracer is called at this point, recognised by its address. Another trace
      // hook is called just for events that reach to_application.
      if (tracer != nullptr && view->mem->trace_hook == reinterpret_cast<PlixViewFunction>(tracer)) {
        static_cast<void>(tracer(view, e.source, at, e.time_low, e.time_high, e.code, e.length,
                                 e.argument, e.data));
      }
      // The script hook hears of the event before the widget handler and cannot stop it, since its
      // result is dropped.
      if (script != kw_none) script_hook(e, at);
      // The first typed element settles the event: if its type has no handler the result is 0, and
      // neither its parents nor the application are tried.
      return handler != nullptr ? handler(view, e.source, at, e.time_low, e.time_high, e.code,
                                          e.length, e.argument, e.data)
                                : 0;
    }
    return to_application(e);
  }

 private:
  static int report_overflow() {
    return glue_report_error(overflow_file, overflow_line, kplix_bad_address, "Stack overflow",
                             nullptr, nullptr);
  }

  // Compares addresses only and does not read through the argument, which may point to a view
  // already freed. Without a context no view counts as present, so its events are dropped.
  bool on_stack(const svgml* view) const {
    PlixContext* context = m_loop.context;
    if (context == nullptr) return false;
    for (const svgml* v = context->view_list; v != nullptr; v = v->up) {
      if (v == view) return true;
    }
    return false;
  }

  // Events for the system go through the view's input processing, from its first element.
  int deliver(const PlixPostedEvent& e) {
    if (e.target != system_endpoint) return walk(e);
    if (const auto deliver_input = dispatch_hooks().deliver_input) {
      return deliver_input(e.view, e.view->first, e.time_low, e.time_high, e.code, e.length,
                           e.argument, e.data, 0);
    }
    // Without an input processing hook the event starts its walk at the first element. The copy
    // leaves the caller's event unchanged.
    PlixPostedEvent first = e;
    first.target = e.view->first;
    return walk(first);
  }

  int to_application(const PlixPostedEvent& e) {
    svgml* view = e.view;
    ElementOffset element = e.source;
    if (e.source == system_endpoint && e.target != application_endpoint) {
      // The application is told which element an event concerns. A system event that no element
      // from 0x120 upwards took is passed on with 0x120, not -1; with no target element it stays a
      // system event. In the remaining cases the source is named.
      element = e.target == no_element ? system_endpoint : e.target;
    }
    if (!is_endpoint(element)) {
      // Unnamed elements never reach the application.
      const uint8_t* record = checked_record(view, element);
      if (record == nullptr || load_u16(record + at_id) == 0) return 0;
    }
    // Tracing comes before the test for a handler, so events also show up in the trace for a view
    // whose application has none.
    if (view->mem->trace_hook != nullptr) {
      const auto trace = reinterpret_cast<WidgetHandler>(view->mem->trace_hook);
      static_cast<void>(trace(view, element, application_endpoint, e.time_low, e.time_high,
                              e.code, e.length, e.argument, e.data));
    }
    const auto handler = reinterpret_cast<PlixAppHandler>(view->mem->handler);
    if (handler == nullptr) return 0;
    // Must live until the handler has returned, because its destructor releases the handle that
    // the application is using.
    const AppElement passed(view, element);
    return handler(view, passed.value(), view->mem->user_data, e.time_low, e.time_high, e.code,
                   e.length, e.argument, e.data);
  }

  // An element with script events also tells the view's event hook, or the application.
  void script_hook(const PlixPostedEvent& e, ElementOffset element) {
    svgml* view = e.view;
    const auto hook = reinterpret_cast<PlixEventHook>(view->mem->event_hook);
    if (hook == nullptr) {
      PlixPostedEvent to_app = e;
      to_app.source = element;
      to_app.target = application_endpoint;
      // Goes through send, so depth and queue rules hold as usual. With the application as target,
      // the nested walk finds no script events and does not come back here.
      static_cast<void>(send(to_app));
      return;
    }
    // Calling the hook counts as a dispatch of its own, as in send: what it posts waits in the
    // ring instead of running inside it.
    DepthScope depth(m_loop);
    flush();
    {
      const AppElement source(view, e.source == no_element ? 0 : e.source);
      const AppElement passed(view, element == no_element ? 0 : element);
      // The hook gets only the low 16 bits of the event code. Both handles are released at the end
      // of this block, before the closing flush runs further handlers.
      static_cast<void>(hook(view, source.value(), passed.value(), view->mem->user_data,
                             e.time_low, e.time_high, static_cast<uint16_t>(e.code), e.length,
                             e.argument, e.data));
    }
    if (depth.outermost()) flush();
  }

  PlixLoop& m_loop;
};

// An unset offset is accepted as target but not as source. Failures are returned as a bare status,
// without glue_error.
int check_offsets(svgml* view, ElementOffset source, ElementOffset target) {
  if (view == nullptr) return kplix_invalid;
  if (!is_endpoint(source) && !is_view_element(view, source)) return kplix_invalid;
  if (!is_endpoint(target) && target != no_element && !is_view_element(view, target)) {
    return kplix_invalid;
  }
  return kplix_ok;
}

PlixLoop* loop_of_context(PlixContext* context) {
  // The loop pointer is read only once the magic number matches.
  if (context == nullptr || context->magic != kplix_context_magic) return nullptr;
  return context->loop;
}

// The first position whose preceding byte and own byte are both 0.
uint32_t pool_end(const PlixLoop& loop) {
  // Starts at 1 so that a preceding byte exists; a zeroed pool gives 1. After "abc" is stored
  // there, its terminator is at 4 and the next free position is 5.
  uint32_t at = 1;
  while (at < kplix_handler_pool_size && !(loop.handler_names[at - 1] == 0 &&
                                           loop.handler_names[at] == 0)) {
    ++at;
  }
  return at;
}

// Looks for the name and a free slot in one pass, and writes nothing until all checks have passed.
int register_type(PlixLoop& loop, const char* name, WidgetHandler handler) {
  int32_t free_slot = -1;
  int32_t named_slot = -1;
  for (int32_t slot = kplix_handler_slots - 1; slot >= 0; --slot) {
    PlixWidgetType& s = loop.handlers[static_cast<uint32_t>(slot)];
    if (s.name != nullptr && std::strcmp(s.name, name) == 0) {
      if (s.handler == handler) return kplix_ok;
      if (s.handler != nullptr) return glue_error(kplix_already_registered);
      named_slot = slot;
      break;
    }
    // Counting down leaves the lowest free slot here at the end.
    if (s.handler == nullptr) free_slot = slot;
  }
  if (named_slot < 0 && free_slot < 0) return glue_error(kplix_no_memory);
  const int32_t index = builtin_widget_index(name);
  if (index >= 0) {
    // A built-in name belongs to its type even while that widget is not built in.
    return builtin_widget_handler(static_cast<uint32_t>(index)) == handler
               ? kplix_ok
               : glue_error(kplix_already_registered);
  }
  if (named_slot >= 0) {
    // A name registered again gets its old slot and so its old handler id: slot 3 is 0xFF2E both
    // times. No new text goes into the pool.
    loop.handlers[static_cast<uint32_t>(named_slot)].handler = handler;
    return kplix_ok;
  }
  const uint32_t at = pool_end(loop);
  const size_t length = std::strlen(name);
  // Leaves at least one byte after the terminator, so pool_end can find its pair of zeros next
  // time. The first test keeps the unsigned subtraction from wrapping.
  if (at >= kplix_handler_pool_size - 1 || length >= kplix_handler_pool_size - 1 - at) {
    return glue_error(kplix_no_memory);
  }
  char* stored = &loop.handler_names[at];
  std::memcpy(stored, name, length + 1);
  loop.handlers[static_cast<uint32_t>(free_slot)] = {stored, handler};
  return kplix_ok;
}

int add_capture(svgml* view, ElementOffset offset, void* data, PlixEventHook hook,
                PlixAppHandler handler) {
  // At least one function is required, since a slot with neither counts as free.
  if (view == nullptr || offset == no_element || (hook == nullptr && handler == nullptr)) {
    return glue_error(kplix_invalid);
  }
  PlixLoop* loop = loop_of(view);
  if (loop == nullptr) return glue_error(kplix_invalid);
  for (PlixFrameCallback& slot : loop->frame_callbacks) {
    if (slot.hook != nullptr || slot.handler != nullptr) continue;
    // Acquired only when a free slot has been found, so a full table leaves no handle behind.
    const ElementHandle handle = acquire_loop_handle(view, offset);
    if (handle == 0) return glue_error(kplix_invalid);
    slot = {view, handle, data, hook, handler};
    return kplix_ok;
  }
  return glue_error(kplix_invalid);
}

}  // namespace

PlixLoop* loop_of(svgml* view) {
  return view != nullptr ? loop_of_context(view->context) : nullptr;
}

bool is_view_element(svgml* view, ElementOffset offset) {
  // The range is half open: end itself is not an element. Offsets outside it are turned down
  // before any record is looked up.
  if (view == nullptr || offset < view->first || offset >= view->end) return false;
  return checked_record(view, offset) != nullptr;
}

}  // namespace zv::plix

using namespace zv::plix;

int send_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
               uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* data) {
  if (check_offsets(view, source, target) != kplix_ok) return kplix_invalid;
  PlixLoop* loop = loop_of(view);
  if (loop == nullptr) return glue_error(kplix_invalid);
  return Dispatcher(*loop).send(
      {view, source, target, time_low, time_high, code, length, argument, data});
}

int post_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
               uint32_t time_high, int32_t code, intptr_t length, intptr_t argument, void* data) {
  if (check_offsets(view, source, target) != kplix_ok) return kplix_invalid;
  PlixLoop* loop = loop_of(view);
  if (loop == nullptr) return glue_error(kplix_invalid);
  return Dispatcher(*loop).post(
      {view, source, target, time_low, time_high, code, length, argument, data});
}

int flush_event_queue(PlixLoop* loop) {
  if (loop == nullptr) return glue_error(kplix_invalid);
  Dispatcher(*loop).flush();
  return kplix_ok;
}

// Enters the walk directly: the loop's dispatch depth is not raised and waiting posts are not
// flushed first.
int call_event_handler(svgml* view, ElementOffset source, ElementOffset target,
                       uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                       intptr_t argument, void* data) {
  if (view == nullptr) return glue_error(kplix_invalid);
  PlixLoop* loop = loop_of(view);
  if (loop == nullptr) return glue_error(kplix_invalid);
  return Dispatcher(*loop).walk(
      {view, source, target, time_low, time_high, code, length, argument, data});
}

int register_handler(PlixContext* context, const char* name, WidgetHandler handler) {
  if (handler == nullptr || name == nullptr || name[0] == '\0') return glue_error(kplix_invalid);
  PlixLoop* loop = loop_of_context(context);
  if (loop == nullptr) return glue_error(kplix_invalid);
  return register_type(*loop, name, handler);
}

int unregister_handler(PlixContext* context, const char* name) {
  PlixLoop* loop = loop_of_context(context);
  if (loop == nullptr || name == nullptr) return glue_error(kplix_invalid);
  for (PlixWidgetType& slot : loop->handlers) {
    // A slot with a handler also has a name, because register_type writes both together; testing
    // the handler first keeps strcmp away from a null name.
    if (slot.handler != nullptr && std::strcmp(slot.name, name) == 0) {
      slot.handler = nullptr;
      return kplix_ok;
    }
  }
  return glue_error(kplix_invalid);
}

int add_frame_callback(svgml* view, ElementOffset offset, void* data, PlixAppHandler handler) {
  return add_capture(view, offset, data, nullptr, handler);
}

int add_frame_hook(svgml* view, ElementOffset offset, void* data, PlixEventHook hook) {
  return add_capture(view, offset, data, hook, nullptr);
}
