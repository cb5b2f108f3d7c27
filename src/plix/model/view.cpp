/*
 * Creates and destroys views. A view owns its memory record and is handed out as a raw pointer
 * once its handle table and store are ready, so free_view has to take it back. Freeing first joins
 * the neighbours in the stack, then gives up handles and store, and last moves the context's view
 * list off the view.
 */
#include "plix/model/view.h"

#include <cstring>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"

using namespace zv::plix;

svgml* create_view(PlixContext* context, const char* path, int32_t width, int32_t height,
                   uint32_t creation_flags, void* user_data, PlixViewFunction handler,
                   PlixViewFunction event_hook, PlixViewFunction link_function,
                   PlixViewFunction trace_hook) {
  if (context_check(context) != 0) return nullptr;
  auto view = std::make_unique<svgml>();
  view->owned_mem = std::make_unique<svgmlumem>();
  svgmlumem& mem = *view->owned_mem;
  view->mem = &mem;
  view->context = context;
  view->creation_flags = creation_flags;
  view->first = first_element_offset;
  view->end = first_element_offset;
  if (path != nullptr) {
    // The new record starts zeroed, so copying at most 255 characters leaves a terminating zero.
    std::strncpy(mem.path, path, sizeof mem.path - 1);
  }
  mem.width = width;
  mem.height = height;
  mem.user_data = user_data;
  mem.handler = handler;
  mem.event_hook = event_hook;
  mem.link_function = link_function;
  mem.trace_hook = trace_hook;
  if (const int status = attach_handle_table(view.get()); status != 0) return nullptr;
  if (reset_store(view.get()) != 0) return nullptr;
  if (context_get_view_list(context) == nullptr) (void)context_set_view_list(context, view.get());
  return view.release();  // free_view destroys it
}

void free_view(svgml* view) {
  if (view == nullptr) return;
  // The owner deletes the view at the end of the function, so its links and context can still be
  // read below.
  std::unique_ptr<svgml> owned(view);
  if (view->down != nullptr) view->down->up = view->up;
  if (view->up != nullptr) view->up->down = view->down;
  if (view->handles != nullptr) (void)purge_view_handles(view);
  (void)free_store(view);
  if (context_check(view->context) == 0 && context_get_view_list(view->context) == view) {
    (void)context_set_view_list(view->context, view->up);
  }
}
