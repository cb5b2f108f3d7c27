#include "plix/svgml/render_seams.h"

namespace zv::plix {

// FIXME: the renderer's font catalogue, string tables and invalidation replace
// these pass-throughs when it lands.

bool font_family_selectable(svgml*, const char*, int32_t) { return true; }

int32_t localize_hook(svgml*, int32_t length, int32_t, char*) { return length; }

void invalidate_view(svgml*) {}

}  // namespace zv::plix
