#pragma once
// The per-app root object of the widget library. The glue creates it (glue_create_context);
// the library attaches its parts (cache, graphics, renderer, views, handle table, loop) and
// reaches them only through the accessors here, each of which checks the magic word first.
// A context belongs to its app's thread: nothing here locks.

#include <cstdint>

struct PlixCache;
struct PlixContext;
struct PlixLoop;
struct PlixHandleTable;
struct svgml;

inline constexpr uint32_t kplix_context_magic = 0x10000078;
inline constexpr uint32_t kplix_default_handle_count = 32;

// Called with (view list, user data) when the library's loop ends.
using PlixExitHook = void (*)(svgml* views, void* user_data);
// Called with (view list, user data, argument) by the loop's application-hook callback.
using PlixAppHook = int (*)(svgml* views, void* user_data, void* argument);
// Widget-type name to handler id; the handler function goes through out_handler (a
// WidgetHandler*) when it is not null.
using PlixHandlerLookupHook = int (*)(svgml* view, const char* name, void* out_handler);
// Handler id to name (null for an unknown id); the handler goes through out_handler as above.
using PlixHandlerNameHook = const char* (*)(svgml* view, uint32_t id, void* out_handler);
// Asked with the request's code before the loop reads the views again from their files
// (requests 1, 2 and 5): nonzero takes the request, and the views stay as they are (an app
// whose script holds elements of its views restarts instead).
using PlixReloadHook = int (*)(PlixContext* context, int code);

// Field order as the library's record; pointers are 64-bit here.
struct PlixContext {
  uint32_t magic;
  uint8_t reserved;
  uint8_t property_5;
  uint16_t property_1;
  uint16_t property_2;
  uint16_t property_3;
  uint16_t property_4;
  uint16_t property_8;
  float scale;
  uint32_t debug_flags;
  int64_t accumulated_pause;
  int64_t frozen_clock;  // 0: the clock runs
  uint16_t frozen_steps;
  uint16_t reserved_2;
  uint32_t property_12;
  PlixCache* cache;
  uint32_t reserved_3;
  void* graphics;
  void* display;
  svgml* view_list;
  PlixHandleTable* handles;
  PlixLoop* loop;
  uint32_t spare_word;
  uint32_t reserved_4[2];
  void* platform;  // the GUI app record
  void* user_data;
  PlixExitHook exit_hook;
  PlixAppHook app_hook;
  PlixHandlerLookupHook handler_lookup;
  PlixHandlerNameHook handler_name;
  uint32_t reserved_5;
  uint32_t handle_count;  // display property 13
  PlixReloadHook reload_hook;
};

// 0 for a valid context, 22 (reported) otherwise.
int context_check(PlixContext* context);

// Setters return 0, or 22 for a bad context; getters return null (0) for a bad context. Both
// report a bad context through glue_error.
int context_set_cache(PlixContext* context, PlixCache* cache);
PlixCache* context_get_cache(PlixContext* context);
int context_set_graphics(PlixContext* context, void* graphics);
void* context_get_graphics(PlixContext* context);
int context_set_display(PlixContext* context, void* display);
void* context_get_display(PlixContext* context);
int context_set_view_list(PlixContext* context, svgml* views);
svgml* context_get_view_list(PlixContext* context);
int context_set_handles(PlixContext* context, PlixHandleTable* handles);
PlixHandleTable* context_get_handles(PlixContext* context);
int context_set_loop(PlixContext* context, PlixLoop* loop);
PlixLoop* context_get_loop(PlixContext* context);
int context_set_platform(PlixContext* context, void* platform);
void* context_get_platform(PlixContext* context);
int context_set_user_data(PlixContext* context, void* user_data);
void* context_get_user_data(PlixContext* context);
int context_set_exit_hook(PlixContext* context, PlixExitHook hook);
PlixExitHook context_get_exit_hook(PlixContext* context);
int context_set_app_hook(PlixContext* context, PlixAppHook hook);
PlixAppHook context_get_app_hook(PlixContext* context);
int context_set_handler_lookup(PlixContext* context, PlixHandlerLookupHook hook);
PlixHandlerLookupHook context_get_handler_lookup(PlixContext* context);
int context_set_handler_name(PlixContext* context, PlixHandlerNameHook hook);
PlixHandlerNameHook context_get_handler_name(PlixContext* context);
int context_set_reload_hook(PlixContext* context, PlixReloadHook hook);
PlixReloadHook context_get_reload_hook(PlixContext* context);
int context_set_spare_word(PlixContext* context, uint32_t value);
uint32_t context_get_spare_word(PlixContext* context);

// Stores value for property 1, 2, 3, 4, 8 (16 bits), 5 (8 bits), 12 and 13 (32 bits); any
// other number is reported with 22. Returns 0 in every case.
int context_set_property(PlixContext* context, int number, uint32_t value);

// (int)(v * s + 0.5) and (int)(v / s + 0.5) with the context's scale (1.0 when below 0.0001);
// outputs may be null. Return 0 (22 for a bad context).
int context_scale_to_device(PlixContext* context, int x, int y, int* out_x, int* out_y);
int context_scale_from_device(PlixContext* context, int x, int y, int* out_x, int* out_y);

// Bit n (mod 32) of the debug flags; the context is not checked.
int set_debug_flag(PlixContext* context, int n, int on);
int test_debug_flag(PlixContext* context, int n);

// The frozen clock (0 while the clock runs).
int64_t context_frozen_time(PlixContext* context);
// n != 0: freezes the clock (at glue_get_time when it runs) and moves it by 10 * n ms,
// returning the new frozen time; n == 0 releases it and returns 0.
int64_t context_step_clock(PlixContext* context, int n);
