/*
 * Builds a single rectangle-fill record and adds it to an accelerator queue, with the C entry
 * point supplying a stub accelerator for the call.
 */
#include "gui/gfx/gfx.h"

namespace zv::gfx {

ZvGfxFillCommand fill_command(uint32_t colour, const ZvGfxRect* rect, const ZvGfxRect* clip,
                              uint32_t options) {
  ZvGfxFillCommand command{};
  command.clip = clip != nullptr ? *clip : default_rect;
  command.rect = rect != nullptr ? *rect : default_rect;
  command.colour = colour;
  // Bit 0 is stored inverted and bit 1 as it is: options 0 gives opaque 1 and option_bit1 0,
  // options 3 gives 0 and 1.
  command.opaque = (options & 1u) == 0 ? 1u : 0u;
  command.five = 5;
  command.option_bit1 = static_cast<uint8_t>((options >> 1) & 1u);
  return command;
}

int32_t clear_rect(host::GfxAccel& accel, int32_t queue, uint32_t colour, const ZvGfxRect* rect,
                   const ZvGfxRect* clip, uint32_t options) {
  const ZvGfxFillCommand command = fill_command(colour, rect, clip, options);
  return accel.add(queue, &command, 1, sizeof command);
}

}  // namespace zv::gfx

int32_t Zv_GFX_ClearRect(int32_t queue, uint32_t colour, const ZvGfxRect* rect,
                         const ZvGfxRect* clip, uint32_t options) {
  zv::host::StubGfxAccel accel;
  return zv::gfx::clear_rect(accel, queue, colour, rect, clip, options);
}
