#pragma once
// Progress of an animation along a cubic-Bézier easing curve from (0, 0) to (1, 1). Control
// points are 1/256 units; progress is 16.16 fixed point (0x10000 complete).

#include <cstdint>

struct PlixEasing {
  int16_t x1;  // -32768: no easing
  int16_t y1;
  int16_t x2;
  int16_t y2;
};

inline constexpr int16_t kplix_easing_linear = -32768;

// 0 for duration 0 or now at or before begin; linear progress is not clamped, eased progress
// is 0x10000 past the end.
uint32_t animation_progress(int64_t now, int64_t begin, uint32_t duration,
                            const PlixEasing* easing);
// bezier_ease, but 0 below 0.0001 and 1 above 0.9999.
double bezier_ease_clamped(double x1, double y1, double x2, double y2, double p);
// The curve's y where its x equals x (0 <= x <= 1).
double bezier_ease(double x1, double y1, double x2, double y2, double x);
