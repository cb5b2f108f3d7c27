#pragma once
// The progress bar: "setvalue" stores a percentage in the bar's "value" and shows it, clamped
// to 0..100, on one part found by id: an animation ("progress-anim") that moves towards it, a
// box ("progress-rect") whose width becomes that share of its container, or an arc
// ("progress-arc") whose sweep becomes that share of a turn. The "mode" digits choose
// backward arcs (units 2) and the "collapse" animations at completion (tens 2).
//
// App thread only, inside the library's event loop.

#include <cstdint>

#include "plix/model/view.h"

// The handler of "progress-bar": 22 (reported) for a target that is not an svg or use
// element; 0 for mousemove; otherwise the default widget's result.
int progress_bar_event(svgml* view, ElementOffset source, ElementOffset target, uint32_t time_low,
                       uint32_t time_high, int32_t code, intptr_t length, intptr_t argument,
                       void* data);
