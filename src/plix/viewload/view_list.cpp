/*
 * Keeps the stack of views as links in the views themselves, with up leading towards the top and
 * down towards the bottom. The context holds one entry point, view_list, from which bottom_view
 * and top_view walk; the searches start at one of these ends or at the given view. Moves go
 * through move_view_above, which first takes the view out with unlink and then links it in.
 */
#include "plix/viewload/view_list.h"

#include <cstring>

#include "plix/lib/glue_base.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_status.h"

using namespace zv::plix;

namespace {

// Takes the view out of the list, keeping the context's bottom view right.
void unlink(svgml* view) {
  PlixContext* context = view->context;
  if (context != nullptr && context->magic == kplix_context_magic &&
      context->view_list == view) {
    // The view above takes over as the entry point when the bottom view leaves; a lone view leaves
    // null.
    context->view_list = view->up != nullptr ? view->up : view->down;
  }
  if (view->down != nullptr) view->down->up = view->up;
  if (view->up != nullptr) view->up->down = view->down;
  view->up = nullptr;
  view->down = nullptr;
}

}  // namespace

namespace zv::plix {

svgml* bottom_view(PlixContext* context) {
  if (context == nullptr || context->magic != kplix_context_magic) return nullptr;
  svgml* view = context->view_list;
  while (view != nullptr && view->down != nullptr) view = view->down;
  return view;
}

svgml* top_view(PlixContext* context) {
  svgml* view = bottom_view(context);
  while (view != nullptr && view->up != nullptr) view = view->up;
  return view;
}

}  // namespace zv::plix

int move_view_above(svgml* view, svgml* other) {
  if (view == nullptr || other == nullptr) return glue_error(kplix_invalid);
  if (view == other || view->down == other) return kplix_ok;
  // Must come before the new links are set, since it clears view's own. For A, B, C from the
  // bottom, moving A above C first leaves B, C and then gives B, C, A.
  unlink(view);
  view->down = other;
  view->up = other->up;
  if (other->up != nullptr) other->up->down = view;
  other->up = view;
  return kplix_ok;
}

int move_view_to_top(svgml* view, svgml* other) {
  if (view == nullptr) return glue_error(kplix_invalid);
  if (other == nullptr) other = top_view(view->context);
  return move_view_above(view, other);
}

bool is_top_input_view(svgml* view) {
  if (view == nullptr || (view->state & view_shown) == 0) return false;
  for (svgml* above = view->up; above != nullptr; above = above->up) {
    // Both bits are needed: a hidden opaque view or a shown view that is not opaque does not
    // block.
    if ((above->state & (view_shown | view_opaque)) == (view_shown | view_opaque)) return false;
  }
  return true;
}

svgml* find_focus_view(svgml* view) {
  if (view == nullptr) return nullptr;
  for (svgml* at = top_view(view->context); at != nullptr; at = at->down) {
    if ((at->state & view_shown) != 0) return at;
  }
  return nullptr;
}

svgml* next_focus_view(svgml* view) {
  if (view == nullptr || (view->state & view_opaque) != 0) return nullptr;
  for (svgml* at = view->down; at != nullptr; at = at->down) {
    if ((at->state & view_shown) != 0) return at;
  }
  return nullptr;
}

svgml* find_view_by_path(svgml* view, const char* path) {
  if (view == nullptr || path == nullptr) return nullptr;
  for (svgml* at = bottom_view(view->context); at != nullptr; at = at->up) {
    if ((at->state & view_closing) == 0 && at->mem != nullptr &&
        std::strcmp(at->mem->path, path) == 0) {
      return at;
    }
  }
  return nullptr;
}
