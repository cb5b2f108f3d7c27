/*
 * Guards and serves the fields of the per-app context. Accessors go through two templates that
 * take a pointer to member, so the magic-word check and the error report are written once for
 * them. The scaling calls share a helper that repairs an unusable scale, and the debug-flag and
 * clock calls work on the context directly, without a check. The frozen clock ties in with
 * glue_get_time, which reads it while it is nonzero, so freezing and releasing depend on the order
 * of the steps.
 */
#include "plix/lib/plix_context.h"

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"

namespace {

// The null test comes first, so the magic word is read only through a non-null pointer.
bool valid(const PlixContext* context) {
  return context != nullptr && context->magic == kplix_context_magic;
}

// The accessors' shared shape: a bad context is reported once and never touched.
template <typename T>
int set_field(PlixContext* context, T PlixContext::*field, T value) {
  // T is deduced from both the member and the value, so a value of another type does not compile
  // instead of being converted silently.
  if (!valid(context)) return glue_error(kplix_invalid);
  context->*field = value;
  return 0;
}

template <typename T>
T get_field(PlixContext* context, T PlixContext::*field) {
  if (!valid(context)) {
    glue_error(kplix_invalid);
    // A bad context yields the same zero value as a field that was never set; callers that must
    // tell them apart use context_check.
    return T{};
  }
  return context->*field;
}

float usable_scale(PlixContext* context) {
  // The repaired scale is written back, so a zero, tiny or negative value becomes 1.0 for later
  // readers too, and the division in context_scale_from_device never meets zero.
  if (context->scale < 0.0001f) context->scale = 1.0f;
  return context->scale;
}

}  // namespace

int context_check(PlixContext* context) {
  return valid(context) ? 0 : glue_error(kplix_invalid);
}

// These pairs store and return plain pointers. Setting a field neither frees the old object nor
// takes ownership of the new one.
int context_set_cache(PlixContext* c, PlixCache* v) { return set_field(c, &PlixContext::cache, v); }
PlixCache* context_get_cache(PlixContext* c) { return get_field(c, &PlixContext::cache); }
int context_set_graphics(PlixContext* c, void* v) { return set_field(c, &PlixContext::graphics, v); }
void* context_get_graphics(PlixContext* c) { return get_field(c, &PlixContext::graphics); }
int context_set_display(PlixContext* c, void* v) { return set_field(c, &PlixContext::display, v); }
void* context_get_display(PlixContext* c) { return get_field(c, &PlixContext::display); }
int context_set_view_list(PlixContext* c, svgml* v) {
  return set_field(c, &PlixContext::view_list, v);
}
svgml* context_get_view_list(PlixContext* c) { return get_field(c, &PlixContext::view_list); }
int context_set_handles(PlixContext* c, PlixHandleTable* v) {
  return set_field(c, &PlixContext::handles, v);
}
PlixHandleTable* context_get_handles(PlixContext* c) {
  return get_field(c, &PlixContext::handles);
}
int context_set_loop(PlixContext* c, PlixLoop* v) { return set_field(c, &PlixContext::loop, v); }
PlixLoop* context_get_loop(PlixContext* c) { return get_field(c, &PlixContext::loop); }
int context_set_platform(PlixContext* c, void* v) { return set_field(c, &PlixContext::platform, v); }
void* context_get_platform(PlixContext* c) { return get_field(c, &PlixContext::platform); }
int context_set_user_data(PlixContext* c, void* v) {
  return set_field(c, &PlixContext::user_data, v);
}
void* context_get_user_data(PlixContext* c) { return get_field(c, &PlixContext::user_data); }
int context_set_exit_hook(PlixContext* c, PlixExitHook v) {
  return set_field(c, &PlixContext::exit_hook, v);
}
PlixExitHook context_get_exit_hook(PlixContext* c) { return get_field(c, &PlixContext::exit_hook); }
int context_set_app_hook(PlixContext* c, PlixAppHook v) {
  return set_field(c, &PlixContext::app_hook, v);
}
PlixAppHook context_get_app_hook(PlixContext* c) { return get_field(c, &PlixContext::app_hook); }
int context_set_reload_hook(PlixContext* c, PlixReloadHook v) {
  return set_field(c, &PlixContext::reload_hook, v);
}
PlixReloadHook context_get_reload_hook(PlixContext* c) {
  return get_field(c, &PlixContext::reload_hook);
}
int context_set_handler_lookup(PlixContext* c, PlixHandlerLookupHook v) {
  return set_field(c, &PlixContext::handler_lookup, v);
}
PlixHandlerLookupHook context_get_handler_lookup(PlixContext* c) {
  return get_field(c, &PlixContext::handler_lookup);
}
int context_set_handler_name(PlixContext* c, PlixHandlerNameHook v) {
  return set_field(c, &PlixContext::handler_name, v);
}
PlixHandlerNameHook context_get_handler_name(PlixContext* c) {
  return get_field(c, &PlixContext::handler_name);
}
int context_set_spare_word(PlixContext* c, uint32_t v) {
  return set_field(c, &PlixContext::spare_word, v);
}
uint32_t context_get_spare_word(PlixContext* c) { return get_field(c, &PlixContext::spare_word); }

int context_set_property(PlixContext* context, int number, uint32_t value) {
  if (!valid(context)) {
    // Unlike the other setters, this one returns 0 for a bad context as well, so the report is the
    // only sign of failure.
    glue_error(kplix_invalid);
    return 0;
  }
  switch (number) {
    // Narrow properties keep only their low bits: 65537 stored in a 16-bit one reads back as 1.
    case 1: context->property_1 = static_cast<uint16_t>(value); break;
    case 2: context->property_2 = static_cast<uint16_t>(value); break;
    case 3: context->property_3 = static_cast<uint16_t>(value); break;
    case 4: context->property_4 = static_cast<uint16_t>(value); break;
    case 5: context->property_5 = static_cast<uint8_t>(value); break;
    case 8: context->property_8 = static_cast<uint16_t>(value); break;
    case 12: context->property_12 = value; break;
    // Number 13 has no field of its own name: it sets the handle count.
    case 13: context->handle_count = value; break;
    default: glue_error(kplix_invalid); break;
  }
  return 0;
}

int context_scale_to_device(PlixContext* context, int x, int y, int* out_x, int* out_y) {
  if (!valid(context)) return glue_error(kplix_invalid);
  const float s = usable_scale(context);
  // Adding 0.5 before the truncating cast rounds positive values to the nearest pixel: 5 at scale
  // 1.5 is 7.5, plus 0.5 is 8.
  if (out_x != nullptr) *out_x = static_cast<int>(x * s + 0.5f);
  if (out_y != nullptr) *out_y = static_cast<int>(y * s + 0.5f);
  return 0;
}

int context_scale_from_device(PlixContext* context, int x, int y, int* out_x, int* out_y) {
  if (!valid(context)) return glue_error(kplix_invalid);
  const float s = usable_scale(context);
  // The reverse of the step above: 8 at scale 1.5 is 5.33, plus 0.5 is 5.83, cut to 5.
  if (out_x != nullptr) *out_x = static_cast<int>(x / s + 0.5f);
  if (out_y != nullptr) *out_y = static_cast<int>(y / s + 0.5f);
  return 0;
}

int set_debug_flag(PlixContext* context, int n, int on) {
  // The cast to unsigned comes before the remainder, which keeps the shift within 0..31 even for a
  // negative n: 33 selects bit 1 and -1 selects bit 31.
  const uint32_t bit = 1u << (static_cast<uint32_t>(n) % 32u);
  const int was_set = (context->debug_flags & bit) != 0 ? 1 : 0;
  if (on != 0) {
    context->debug_flags |= bit;
  } else {
    context->debug_flags &= ~bit;
  }
  // The flag's earlier state goes back to the caller, who can use it to restore the flag later.
  return was_set;
}

int test_debug_flag(PlixContext* context, int n) {
  return (context->debug_flags >> (static_cast<uint32_t>(n) % 32u)) & 1u;
}

int64_t context_frozen_time(PlixContext* context) { return context->frozen_clock; }

int64_t context_step_clock(PlixContext* context, int n) {
  // Only a running clock is sampled; one already frozen goes on from its own time, so steps add
  // up.
  if (context->frozen_clock == 0) context->frozen_clock = glue_get_time(context);
  if (n == 0) {
    const int64_t frozen = context->frozen_clock;
    // The clock must be released before glue_get_time is called below, or that call would return
    // the frozen time and the pause would come out as 0.
    context->frozen_clock = 0;
    context->frozen_steps = 0;
    // Frozen at 1000 and stepped by 3, the clock stands at 1030; released when the system clock
    // reads 5000, it adds 3970 to the pause.
    context->accumulated_pause += glue_get_time(context) - frozen;
    return 0;
  }
  context->frozen_clock += 10 * static_cast<int64_t>(n);
  // Steps count by size in either direction: 3 and then -1 move the clock 20 ms on but add 4 to
  // the count, which wraps at 16 bits.
  const int steps = n < 0 ? -n : n;
  context->frozen_steps = static_cast<uint16_t>(context->frozen_steps + steps);
  return context->frozen_clock;
}
