#pragma once
// What the view language asks of the rendering side: whether a font family can be selected,
// the localisation of texts and view invalidation (text-area line tables are the model's).
// The rendering side fills the model's table of render hooks at start-up; without it these
// pass through, so the parser links (and a build-time check of the watch's own views runs) on
// its own.

#include <cstdint>

#include "plix/model/line_table.h"
#include "plix/model/view.h"

namespace zv::plix {

// Whether the font glue can select the family at the given size.
bool font_family_selectable(svgml* view, const char* family, int32_t size);
// Localises the text in place: the new length, or a negative value on failure.
int32_t localize_hook(svgml* view, int32_t length, int32_t capacity, char* buffer);
// The length the id text would need once localised (its own length without the hook).
int32_t localized_length_hook(svgml* view, int32_t length, const char* text);
// The view must be drawn again.
void invalidate_view(svgml* view);

}  // namespace zv::plix
