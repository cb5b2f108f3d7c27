#pragma once
// Opening views. A view is opened from a path: a ".gui" markup file, a ".defs" definition
// file, or "file#id", one top-level element of an open definition file. open_view checks the
// path and the creation flags, resolves the path and links a new view into the stack;
// load_view_bytes fills it (a copy of a definition element, the compiled view cache, or the
// parser) and checks what it got: one svg or use root unless it is a definition file, the
// root's size against the view's, widget types turned into handler ids, images that load
// synchronously.
//
// Failures are reported through glue_report_error (message, offending path or id, the view's
// path) and glue_error; a view that fails a check is left with an empty store.

#include <cstddef>
#include <cstdint>

#include "plix/dispatch/plix_loop.h"
#include "plix/model/view.h"
#include "plix/viewload/view_list.h"

namespace zv::plix {

// Creation flags.
inline constexpr uint32_t create_definitions = 0x2;   // DF
inline constexpr uint32_t create_main_view = 0x4;     // MV
inline constexpr uint32_t create_no_unload = 0x80;    // DO
inline constexpr uint32_t create_deferred = 0x10000;  // DL: created now, read later
inline constexpr uint32_t create_from_cache = 0x20000;
inline constexpr uint32_t create_animated = 0x40000;
inline constexpr uint32_t create_above_reference = 0x100000;
inline constexpr uint32_t create_refused_flags = 0xFE00FF00;

inline constexpr uint32_t type_word_svg = 0x27417;
inline constexpr uint32_t type_word_image = 0x2340E;
inline constexpr uint32_t type_word_a = 0x21401;

// The arguments views are opened with.
struct ViewArguments {
  svgml* reference;
  PlixContext* context;
  const char* path;
  int32_t width;
  int32_t height;
  uint32_t flags;
  void* user_data;
  PlixViewFunction handler;
  PlixViewFunction event_hook;
  PlixViewFunction link_function;
  PlixViewFunction trace_hook;
};

// open_view and read_svgml with the failure's code in status (0 on success).
svgml* open_view_with(const ViewArguments& arguments, int* status);
svgml* read_svgml_with(const ViewArguments& arguments, int* status);

}  // namespace zv::plix

// 0; 22 ("Invalid path") for a null or empty path, a character outside ' '..'~', or a path
// starting with '#' when no view is given.
int check_path(svgml* view, const char* path);
// For "file#idpath": the first definition view (DF) from view down the stack whose path is
// the file part (as given, or resolved against view's path), with the element's offset
// (0x80000000 when absent) in out_offset; with an empty file part, the first definition view
// in which the id path is found. Null when none, or when the path has no '#'.
svgml* find_definition_view(svgml* view, const char* path, ElementOffset* out_offset);
// Checks the path and the flags, resolves the path (against the definition view for "#"
// paths, else the reference view), creates the view and, with a reference view, links it at
// the top of the stack (right above the reference with 0x100000). The view, or null.
svgml* open_view(svgml* reference, PlixContext* context, const char* path, int32_t width,
                 int32_t height, uint32_t flags, void* user_data, PlixViewFunction handler,
                 PlixViewFunction event_hook, PlixViewFunction link_function,
                 PlixViewFunction trace_hook);
// open_view, then (unless DL) load_view_bytes with the flags' cache bits; a failed load is
// reported ("Failed to read SVGML") and frees the view. The view, or null.
svgml* read_svgml(svgml* reference, PlixContext* context, const char* path, int32_t width,
                  int32_t height, uint32_t flags, void* user_data, PlixViewFunction handler,
                  PlixViewFunction event_hook, PlixViewFunction link_function,
                  PlixViewFunction trace_hook);
// Fills the view: 0; 22 for flags other than 0x20000 and 0x40000, a view that read no
// elements ("Invalid path"), several top-level elements outside a definition file, a root
// that is neither svg nor use, a "#" element that is not top-level; 2 for a definition view
// or element that cannot be found; a load animation's failure.
int load_view_bytes(svgml* view, uint32_t cache_flags);
// The element at offset in [first, end) with exactly type in its type word's low 18 bits
// (any type for 0); null after reporting 22.
uint8_t* get_element(svgml* view, ElementOffset offset, uint32_t type);
// The element's class name, "" when it has none (null after reporting 22).
const char* get_element_class(svgml* view, ElementOffset offset);
// The handler of the element's widget type (built-in, registered, or a name resolved now),
// the default widget's handler when it has none; null after reporting 22 for a bad offset.
WidgetHandler get_element_handler(svgml* view, ElementOffset offset);
