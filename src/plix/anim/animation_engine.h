#pragma once
// The animation engine: events begin and end a view's timed elements, and advancing a view to
// a time steps each running one, writes its interpolated value into the element it animates
// and reports start, iteration and end to the timed element's handler chain. The view keeps
// the earliest time at which something is due again (its next animation time), which the
// loop turns into a wake-up on its 10 ms frame grid.
//
// All values are integer fixed point: progress is 16.16, half values 24.8; products are
// formed in 64 bits, so a range that does not fit 16 bits (0 to 360 degrees in 16.16) still
// interpolates. Runs on the app's thread inside the loop; never allocates.

#include <cstdint>

#include "plix/lib/easing.h"
#include "plix/model/view.h"

namespace zv::plix {

// Flags of trigger_animations.
inline constexpr uint32_t trigger_skip_audio = 0x1;
inline constexpr uint32_t trigger_jump_to_end = 0x2;

}  // namespace zv::plix

// Begins or ends the timed elements of the element (itself when it is timed, else its
// subtree) for the event code (0: only a timed element given itself), then advances each at
// once. 0 (also for a view without timed elements); 22 for an element that is not in the view
// (reported) or a timed element of an unknown kind.
int trigger_animations(svgml* view, ElementOffset element, int64_t time, int32_t code,
                       uint32_t flags);
// Advances the timed elements of [first, end) to the time and returns the view's next
// animation time (0: nothing due; also after an unknown kind, reported with 22).
int64_t advance_view(svgml* view, int64_t time, ElementOffset first, ElementOffset end);

// Interpolators: (time, begin, dur, from, to, easing). An unset from gives to, an unset to
// gives from, a dur without bits below bit 31 gives to; at or after begin + dur to, at or
// before begin from.
uint8_t interpolate_byte(int64_t time, int64_t begin, uint32_t dur, uint8_t from, uint8_t to,
                         const PlixEasing* easing);
int16_t interpolate_short(int64_t time, int64_t begin, uint32_t dur, int16_t from, int16_t to,
                          const PlixEasing* easing);
int32_t interpolate_int(int64_t time, int64_t begin, uint32_t dur, int32_t from, int32_t to,
                        const PlixEasing* easing);
int32_t interpolate_fixed(int64_t time, int64_t begin, uint32_t dur, int32_t from, int32_t to,
                          const PlixEasing* easing);
// 8.8 values with 0xC000 inherit.
int16_t interpolate_half(int64_t time, int64_t begin, uint32_t dur, int16_t from, int16_t to,
                         const PlixEasing* easing);
// 0x00BBGGRR; the top byte of the result is 0.
uint32_t interpolate_color(int64_t time, int64_t begin, uint32_t dur, uint32_t from,
                           uint32_t to, const PlixEasing* easing);
// Lengths: the percent and pixel parts apart.
uint32_t interpolate_length(int64_t time, int64_t begin, uint32_t dur, uint32_t from,
                            uint32_t to, const PlixEasing* easing);
// a when either is unset; percent and pixel parts added apart (each wraps), bit 28 from a,
// bit 29 from either.
uint32_t add_lengths(uint32_t a, uint32_t b);
