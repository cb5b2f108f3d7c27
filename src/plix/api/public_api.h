#pragma once
// The calls that apps, the popups, the system apps and the script binding use on their views:
// lookups, the widget event protocol, direct content, container geometry, the view stack and
// the loop, animations, timers, handlers and structural edits. Each checks its arguments,
// turns the call into an event, a stack operation or a field write and reports a non-zero
// result through glue_error before returning it. Events come from the application at the
// context's time and are sent at once, so the handler's status is the result.
//
// Element 0 is the view's root. Lookups give 0 for "not found". App thread only.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"

// Widget events.
int set_widget_state(svgml* view, ElementOffset element, int32_t state, int32_t argument);
int set_widget_value(svgml* view, ElementOffset element, int32_t value, int32_t argument);
int get_widget_value(svgml* view, ElementOffset element, int32_t* value);
int set_widget_text(svgml* view, ElementOffset element, int32_t length, const char* text);
int get_widget_text(svgml* view, ElementOffset element, int32_t size, int32_t* length,
                    char* buffer);
int set_widget_image(svgml* view, ElementOffset element, const char* path);
int get_widget_image(svgml* view, ElementOffset element, int32_t size, char* buffer);
int set_widget_mode(svgml* view, ElementOffset element, int32_t mode, int32_t argument);
int get_widget_mode(svgml* view, ElementOffset element, int32_t* mode);
int send_widget_event(svgml* view, ElementOffset element, int32_t code, intptr_t length,
                      intptr_t argument, void* data);

// Direct content, past the element's handler chain.
int set_text_content(svgml* view, ElementOffset element, int32_t length, const char* text);
int set_image_content(svgml* view, ElementOffset element, int32_t length, const char* path);

// Lookups.
ElementOffset find_widget(svgml* view, ElementOffset parent, uint32_t flags, const char* name);
ElementOffset find_text_widget(svgml* view, ElementOffset parent, uint32_t flags,
                               const char* name);
ElementOffset find_group_widget(svgml* view, ElementOffset parent, uint32_t flags,
                                const char* name);
ElementOffset find_image_widget(svgml* view, ElementOffset parent, uint32_t flags,
                                const char* name);
// Flags: bit 0 direct children only, bit 1 named elements only, bit 2 elements with a
// handler only.
ElementOffset find_next_widget(svgml* view, ElementOffset parent, ElementOffset after,
                               uint32_t type, uint32_t flags);
ElementOffset find_next_view_widget(svgml* view, ElementOffset after, uint32_t type,
                                    uint32_t flags);
ElementOffset get_widget_parent(svgml* view, ElementOffset element);
const char* get_widget_id(svgml* view, ElementOffset element);
const char* get_view_id(svgml* view);
int32_t get_text_capacity(svgml* view, ElementOffset element);

// Container geometry (canvas, svg and use elements; pixels).
int get_container_position(svgml* view, ElementOffset element, int32_t* x, int32_t* y);
int set_container_position(svgml* view, ElementOffset element, int32_t x, int32_t y);
int get_container_size(svgml* view, ElementOffset element, int32_t* width, int32_t* height);
int set_container_size(svgml* view, ElementOffset element, int32_t width, int32_t height);
int set_container_color(svgml* view, ElementOffset element, uint32_t colour);
// Ten values, 0x80000000 leaving a field alone: 1-3 and 8-10 integers, 4-7 transform fields
// in whole units (stored as 16.16).
int set_group_layout(svgml* view, ElementOffset element, const int32_t values[10]);

// View stack and loop.
int load_view(svgml* view, void* handler_data, PlixViewFunction handler, const char* path,
              uint32_t flags);
int unload_view(svgml* view, uint32_t flags);
int move_view_top(svgml* view);
int reset_views(svgml* view);
int redraw_view(svgml* view);
int post_view_request(svgml* view, int code);
int exit_event_loop(svgml* view, int code);
int animate_widget(svgml* view, ElementOffset element, int32_t code, uint32_t flags);
int set_widget_timer(svgml* view, int64_t delay, void* data);
int register_widget_handler(svgml* view, const char* name, WidgetHandler handler);
int reload_file(svgml* view, const char* path);

// Structural edits, only while the view handles its "preload".
int insert_widget(svgml* view, const char* parent_name, const char* sibling_name,
                  const char* new_id, svgml* template_view, const char* template_name,
                  uint32_t template_flags, int symbols_only);
int remove_widget(svgml* view, const char* name);
