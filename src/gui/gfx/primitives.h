#pragma once
// The drawing library beyond the rectangle fill: lines, triangles, the further command kind,
// the transformed rectangle fill, the circle fill (a round dot for small untransformed
// circles, else a clipped triangle fan), the elliptic arc stroke with solid and gradient
// paints, translucency through an intermediate surface, gradient colours, and small affine and
// projective helpers. Everything runs on its caller's thread and keeps no state between calls.
//
// Command coordinates are signed 12.4 fixed point (value × 16 + 1/32, truncated toward zero).
// The command records are the accelerator's wire formats: their byte sizes are fixed.

#include <cstdint>

#include "gui/gfx/gfx.h"
#include "host/stubs/gfx_accel.h"

// Linear part {a, b, c, d}: (x, y) maps to (a·x + b·y + tx, c·x + d·y + ty).
struct ZvGfxMatrix {
  float a, b, c, d;
};

// {a, b, c, d, e, f, g}: projectively x' = (a·x + b·y) / w, y' = (c·x + d·y) / w with
// w = e·x + f·y + g.
struct ZvGfxMatrix7 {
  float a, b, c, d, e, f, g;
};

struct ZvGfxPointF {
  float x, y;
};

// Edge flags: bit 0 first→second vertex, bit 1 second→third, bit 2 third→first; a set bit
// marks an outer edge of the shape.
struct ZvGfxTriangle {
  float x0, y0, x1, y1, x2, y2;
  uint8_t edges;
};

enum ZvGfxPaintKind : uint32_t {
  kzv_paint_two_point = 0,
  kzv_paint_four_corner = 1,
  kzv_paint_solid = 3,
};

struct ZvGfxPaint {
  uint32_t kind;
  uint32_t colour[4];
  int16_t x0, y0, x1, y1;
};

struct ZvGfxPosition {
  int16_t x, y;
};

struct ZvGfxDirection {
  int16_t dx, dy;
};

// The fixed-point form of a seven-float matrix: {a, d, b, c, e, f} and the scale word.
struct ZvGfxFixedMatrix {
  int32_t a, d, b, c, e, f, scale;
};

// Four corners in 12.4 and the number of the corner that was turned to the first place.
struct ZvGfxQuad {
  int16_t points[4][2];
  uint8_t rotation;
};

// Called when the queue is full (−5) or answered 1: 0 asks for the add to be repeated.
using ZvGfxRetry = int32_t (*)(void* user_data);

struct ZvGfxLineCommand {
  uint32_t kind;  // 5
  ZvGfxRect clip;
  uint32_t colour_a;
  uint32_t colour_b;
  uint32_t mode;
  uint32_t end_a;
  uint32_t end_b;
  int16_t start[2];
  int16_t end[2];
  uint16_t width;  // 12.4
  uint8_t unused[2];
};
static_assert(sizeof(ZvGfxLineCommand) == 44);

struct ZvGfxTriangleCommand {
  uint32_t kind;  // 6
  ZvGfxRect clip;
  uint32_t colour_a;
  uint32_t colour_b;
  uint32_t mode;
  int16_t v[3][2];
  uint8_t edges;
  uint8_t unused[3];
};
static_assert(sizeof(ZvGfxTriangleCommand) == 40);

struct ZvGfxCopyCommand {
  uint32_t kind;  // 1
  ZvGfxRect clip;
  ZvGfxRect destination;
  int32_t surface;
  uint32_t zero_a;
  uint32_t opaque;
  uint8_t zero_b[8];
  uint32_t five;
  uint8_t zero_c[7];
  uint8_t option_bit1;
  uint8_t zero_d[16];
};
static_assert(sizeof(ZvGfxCopyCommand) == 68);

struct ZvGfxKind2Command {
  uint32_t kind;  // 2
  uint32_t zero_a;
  uint16_t display_width;
  uint16_t display_height;
  ZvGfxRect clip;
  uint32_t mode;
  uint32_t source[4];  // the last two only in mode 1
  uint32_t first_value;
  uint32_t second_value;
  uint32_t one;
  uint8_t zero_b[8];
  uint32_t five;
  uint8_t zero_c[20];
  uint8_t option;
  uint8_t zero_d[3];
};
static_assert(sizeof(ZvGfxKind2Command) == 88);

namespace zv::gfx {

// 12.4 fixed point.
int16_t to_fixed(float value);
// The batch capacity of a buffer for commands of `command_size` bytes: at most 255.
uint32_t batch_capacity(uint32_t buffer_bytes, uint32_t command_size);

int32_t draw_line(host::GfxAccel& accel, int32_t queue, uint32_t colour_a, uint32_t colour_b,
                  float x0, float y0, float x1, float y1, const ZvGfxMatrix* matrix, float tx,
                  float ty, const ZvGfxRect* clip, float width, uint32_t flags, uint32_t end_a,
                  uint32_t end_b, uint16_t* counter, ZvGfxRetry retry, void* user_data);
int32_t fill_triangle(host::GfxAccel& accel, int32_t queue, uint32_t colour_a, uint32_t colour_b,
                      const ZvGfxTriangle* triangle, const ZvGfxRect* clip, uint32_t mode);
int32_t submit_kind2(host::GfxAccel& accel, int32_t queue, uint32_t mode, uint8_t option,
                     const uint32_t* source, const uint32_t* first_value,
                     const uint32_t* second_value, const ZvGfxRect* clip);
int32_t fill_rect(host::GfxAccel& accel, int32_t queue, int32_t width, int32_t height, float x,
                  float y, const ZvGfxMatrix* matrix, float tx, float ty, uint32_t colour,
                  const ZvGfxRect* clip, uint32_t flags, uint16_t* counter);
int32_t fill_circle(host::GfxAccel& accel, int32_t queue, float cx, float cy, uint32_t radius,
                    const ZvGfxMatrix* matrix, float tx, float ty, uint32_t colour,
                    const ZvGfxRect* clip, uint32_t flags, uint16_t* counter, void* batch,
                    uint32_t batch_bytes, ZvGfxRetry retry, void* user_data);
int32_t draw_arc(host::GfxAccel& accel, int32_t queue, ZvGfxPosition position, uint32_t width,
                 uint32_t height, uint32_t arc_width, int32_t start_angle, int32_t sweep_angle,
                 const ZvGfxMatrix* matrix, float tx, float ty, const ZvGfxRect* clip,
                 uint32_t flags, ZvGfxPaint* paint, uint16_t* counter, void* batch,
                 uint32_t batch_bytes, ZvGfxRetry retry, void* user_data);
bool surface_is_drawable(host::GfxAccel& accel, int32_t surface);

// The colour of a four-corner paint at (x, y).
uint32_t four_corner_colour(const ZvGfxPaint& paint, float x, float y);

}  // namespace zv::gfx

// The same through the simulator's accelerator.
int32_t Zv_GFX_DrawLine(int32_t queue, uint32_t colour_a, uint32_t colour_b, float x0, float y0,
                        float x1, float y1, const ZvGfxMatrix* matrix, float tx, float ty,
                        const ZvGfxRect* clip, float width, uint32_t flags, uint32_t end_a,
                        uint32_t end_b, uint16_t* counter, ZvGfxRetry retry, void* user_data);
int32_t Zv_GFX_FillTriangle(int32_t queue, uint32_t colour_a, uint32_t colour_b,
                            const ZvGfxTriangle* triangle, const ZvGfxRect* clip, uint32_t mode);
int32_t Zv_GFX_SubmitKind2(int32_t queue, uint32_t mode, uint8_t option, const uint32_t* source,
                           const uint32_t* first_value, const uint32_t* second_value,
                           const ZvGfxRect* clip);
int32_t Zv_GFX_FillRect(int32_t queue, int32_t width, int32_t height, float x, float y,
                        const ZvGfxMatrix* matrix, float tx, float ty, uint32_t colour,
                        const ZvGfxRect* clip, uint32_t flags, uint16_t* counter);
int32_t Zv_GFX_FillCircle(int32_t queue, float cx, float cy, uint32_t radius,
                          const ZvGfxMatrix* matrix, float tx, float ty, uint32_t colour,
                          const ZvGfxRect* clip, uint32_t flags, uint16_t* counter, void* batch,
                          uint32_t batch_bytes, ZvGfxRetry retry, void* user_data);
int32_t Zv_GFX_DrawArc(int32_t queue, ZvGfxPosition position, uint32_t width, uint32_t height,
                       uint32_t arc_width, int32_t start_angle, int32_t sweep_angle,
                       const ZvGfxMatrix* matrix, float tx, float ty, const ZvGfxRect* clip,
                       uint32_t flags, ZvGfxPaint* paint, uint16_t* counter, void* batch,
                       uint32_t batch_bytes, ZvGfxRetry retry, void* user_data);
uint32_t _gradient_select_color_2point(float start, float end, float x, float y,
                                       ZvGfxDirection direction, uint32_t colour0,
                                       uint32_t colour1);
// A missing point is fatal.
void Zv_GFX_TransformPoint(ZvGfxPointF* point, const ZvGfxMatrix* matrix, float tx, float ty);
// 0, or 3 (nothing written) when |w| ≤ 0.00001.
ZvStatus Zv_GFX_ProjectPoint(float x, float y, const ZvGfxMatrix7* matrix, ZvGfxPointF* out);
// 0, or 3 when the divisor is 0.
ZvStatus Zv_GFX_ProjectPointFixed(int32_t x, int32_t y, const ZvGfxFixedMatrix* matrix,
                                  int16_t* out);
int32_t Zv_GFX_MatrixToFixed(ZvGfxFixedMatrix* out, const ZvGfxMatrix7* matrix, bool normalise);
void Zv_GFX_MatrixInvert(ZvGfxMatrix7* out, const ZvGfxMatrix7* matrix);
bool Zv_GFX_SurfaceIsDrawable(int32_t surface);
void Zv_GFX_ProjectQuad(ZvGfxQuad* out, const ZvGfxMatrix7* matrix, float x, float y,
                        uint32_t width, uint32_t height);
