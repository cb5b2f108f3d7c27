/*
 * Forwards the view language's requests to the table from render_hooks(), looking the entry up on
 * each call. With no entry set, every font family counts as selectable, a text keeps its length
 * and buffer, and invalidation does nothing.
 */
#include "plix/svgml/render_seams.h"

#include "plix/model/render_hooks.h"

namespace zv::plix {

bool font_family_selectable(svgml* view, const char* family, int32_t size) {
  const auto selectable = render_hooks().font_family_selectable;
  return selectable == nullptr || selectable(view, family, size);
}

int32_t localize_hook(svgml* view, int32_t length, int32_t capacity, char* buffer) {
  const auto localize = render_hooks().localize;
  return localize != nullptr ? localize(view, length, capacity, buffer) : length;
}

int32_t localized_length_hook(svgml* view, int32_t length, const char* text) {
  const auto measure = render_hooks().localized_length;
  return measure != nullptr ? measure(view, length, text) : length;
}

void invalidate_view(svgml* view) {
  if (const auto changed = render_hooks().view_changed) changed(view);
}

}  // namespace zv::plix
