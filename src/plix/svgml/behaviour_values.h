#pragma once
// The value types that name behaviour rather than quantities: a single event, an event set,
// the animation trigger of begin and end (events plus an offset), the easing curve of
// animations and key codes. Parse operations return 0, or 22 with the destination untouched;
// format operations 0, or 132 when the output was cut (it stays terminated).

#include <cstddef>
#include <cstdint>

struct PlixContext;

namespace zv::plix {

// An animation trigger: the event set, then the offset in ms (unset: {0, 0x80000000}).
struct TriggerValue {
  uint32_t events;
  uint32_t offset;
};
static_assert(sizeof(TriggerValue) == 8);

inline constexpr uint32_t trigger_no_offset = 0x80000000;
inline constexpr int16_t easing_unset = static_cast<int16_t>(0x8000);
inline constexpr uint16_t keycode_unset = 0x8000;

}  // namespace zv::plix

// Destinations: 4 bytes (event, eventset), 8 (trigger; easing as four int16), 2 (keycode).
int parse_event_value(PlixContext* context, const char* text, int32_t length, void* destination,
                      const char* element_id);
int parse_eventset_value(PlixContext* context, const char* text, int32_t length,
                         void* destination, const char* element_id);
int parse_trigger_value(PlixContext* context, const char* text, int32_t length,
                        void* destination, const char* element_id);
int parse_easing(PlixContext* context, const char* text, int32_t length, void* destination,
                 const char* element_id);
int parse_keycode_value(PlixContext* context, const char* text, int32_t length,
                        void* destination, const char* element_id);
// For widgets: a curve name or cubic-bezier(...) into its four points, silently; 0 or 22.
int parse_easing_value(int16_t* x1, int16_t* y1, int16_t* x2, int16_t* y2, const char* text);

// Trigger and easing formats take the address of the stored words as their value.
int format_event_value(PlixContext* context, uintptr_t value, char* output, size_t size);
int format_eventset_value(PlixContext* context, uintptr_t value, char* output, size_t size);
int format_trigger_value(PlixContext* context, uintptr_t value, char* output, size_t size);
int format_easing_value(PlixContext* context, uintptr_t value, char* output, size_t size);
int format_easing_args(PlixContext* context, uintptr_t value, char* output, size_t size);
int format_keycode_value(PlixContext* context, uintptr_t value, char* output, size_t size);
// The set's names joined by ';' (codes without a name as 0x%02X).
int format_eventset(uint32_t set, char* output, size_t size);
// Writes prefix (when not null), name, "(", the arguments that format gives for value and ")"
// at the cursor, which moves past them.
int format_call_value(PlixContext* context, const char* prefix, const char* name,
                      uintptr_t value,
                      int (*format)(PlixContext*, uintptr_t, char*, size_t), char** cursor,
                      size_t* room);
