#pragma once
// The view renderer: the paint of a context. It clears the display and draws the views from
// the topmost opaque one up to the top of the stack, walking each view's element store in
// storage order once per layer and turning elements into display operations. Cached and
// masked subtrees draw into offscreen surfaces that are composited when their element closes.
// The same walk serves hit tests. The renderer also keeps the view state bits that decide
// which views are drawn, starts views' closing, and draws the debug grid and outlines.
//
// Runs on the context's thread inside its loop, with the host's GL lock held for paints; hit
// tests issue no GL call. It keeps no state of its own between frames; the graphics keep the
// last paint's draw records for painting only what changed (plix/gfx/frame_damage.h).

#include <cstdint>

#include "plix/draw/display.h"
#include "plix/model/view.h"

// The paint: 0, 2 when no view is shown, or 22 (the rest of the frame is not drawn).
int render_all_views(svgml* views);
// The paint of the loop: render_all_views drawn only where the frame changed while the window's
// buffer holds the last paint (walked once measuring, then once for each changed box, with the
// scissor), else drawn whole. The same pixels as render_all_views.
int paint_all_views(svgml* views);
int render_view(svgml* view);
// render_view unless the view has no element store or is hidden (0 then).
int render_view_if_shown(svgml* view);
// One layer pass; lowers next to the smallest layer above the pass that it meets.
int render_elements(svgml* view, int16_t pass, int16_t* next);
// The topmost shown opaque view, else the lowest shown view; null when none is shown.
svgml* first_view_to_draw(svgml* views);
void close_surface_element(PlixDisplay* display, svgml* view, ElementOffset element,
                           int16_t pass);
// The right and bottom edges of a box for outlines: x + w − 2, y + h − 2 (pixels and
// percentages added separately; relative when either is).
void outline_edges(PlixCoord x, PlixCoord y, PlixCoord w, PlixCoord h, PlixCoord* right,
                   PlixCoord* bottom);
// Recomputes the view's state bits (shown, opaque, input, ...) and marks the views below a
// newly opaque one covered.
void invalidate_view(svgml* view);
// flags 0 (with the close transition) or 0x80000 (at once); other bits give 22.
int start_view_close(svgml* view, uint32_t flags);
