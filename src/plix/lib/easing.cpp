#include "plix/lib/easing.h"

#include <cmath>

namespace {

double bezier_coordinate(double t, double c1, double c2) {
  const double u = 1.0 - t;
  return 3.0 * u * u * t * c1 + 3.0 * u * t * t * c2 + t * t * t;
}

// Progress values beyond what 32 bits hold saturate instead of converting out of range.
uint32_t to_progress(double fraction) {
  const double scaled = fraction * 65536.0;
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(scaled);
}

}  // namespace

double bezier_ease(double x1, double y1, double x2, double y2, double x) {
  double low = 0.0;
  double high = 1.0;
  double t = 0.5;
  // x(t) rises from 0 to 1, so the bounds always hold a solution; the step cap only guards
  // against a tolerance below the doubles' resolution.
  for (int step = 0; step < 200; ++step) {
    const double at = bezier_coordinate(t, x1, x2);
    if (std::fabs(at - x) <= 0.0001) break;
    if (at < x) {
      low = t;
    } else {
      high = t;
    }
    t = (low + high) / 2.0;
  }
  return bezier_coordinate(t, y1, y2);
}

double bezier_ease_clamped(double x1, double y1, double x2, double y2, double p) {
  if (p < 0.0001) return 0.0;
  if (p > 0.9999) return 1.0;
  return bezier_ease(x1, y1, x2, y2, p);
}

uint32_t animation_progress(int64_t now, int64_t begin, uint32_t duration,
                            const PlixEasing* easing) {
  // A time at or before the start has made no progress (the elapsed time would wrap).
  if (duration == 0 || now <= begin) return 0;
  const double p = static_cast<double>(static_cast<uint64_t>(now) - static_cast<uint64_t>(begin)) /
                   static_cast<double>(duration);
  if (easing == nullptr || easing->x1 == kplix_easing_linear) return to_progress(p);
  if (p < 0.0001) return 0;
  if (p > 0.9999) return 0x10000;
  return to_progress(bezier_ease(easing->x1 / 256.0, easing->y1 / 256.0, easing->x2 / 256.0,
                                 easing->y2 / 256.0, p));
}
