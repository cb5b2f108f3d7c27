#pragma once
// Drawing primitives that turn shapes into command records for the 2D accelerator's queues.
// So far the rectangle fill, which the window manager's desktop and the test console use.

#include <cstdint>

#include "host/stubs/gfx_accel.h"

// The 48-byte fill command, little-endian.
struct ZvGfxFillCommand {
  uint32_t kind;  // 0
  ZvGfxRect clip;
  ZvGfxRect rect;
  uint32_t colour;     // colour in the upper 24 bits, alpha in the low byte
  uint32_t opaque;     // 1 unless option bit 0 is set
  uint8_t zero_a[8];
  uint32_t five;       // 5 in every fill
  uint8_t zero_b[7];
  uint8_t option_bit1;
};
static_assert(sizeof(ZvGfxFillCommand) == 48);

// Adds one fill of `rect` within `clip` (either null: {0, 0, 1023, 1023}) to the queue; the
// add's result.
int32_t Zv_GFX_ClearRect(int32_t queue, uint32_t colour, const ZvGfxRect* rect,
                         const ZvGfxRect* clip, uint32_t options);

namespace zv::gfx {

inline constexpr ZvGfxRect default_rect{0, 0, 1023, 1023};

ZvGfxFillCommand fill_command(uint32_t colour, const ZvGfxRect* rect, const ZvGfxRect* clip,
                              uint32_t options);
int32_t clear_rect(host::GfxAccel& accel, int32_t queue, uint32_t colour, const ZvGfxRect* rect,
                   const ZvGfxRect* clip, uint32_t options);

}  // namespace zv::gfx
