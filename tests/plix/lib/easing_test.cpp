/*
 * Checks how elapsed time becomes animation progress, a fixed-point fraction where 0x10000 means
 * complete. The cases cover eased, linear and missing curves, times outside the animation and the
 * clamped ends of the curve.
 */
#include "plix/lib/easing.h"

#include <gtest/gtest.h>

namespace {

// The two control points mirror each other about the centre (108 + 148 = 256 and 0 + 256 = 256),
// so half the time gives exactly half the progress, 0x8000.
constexpr PlixEasing k_symmetric{108, 0, 148, 256};
constexpr PlixEasing k_straight{0, 0, 256, 256};
constexpr PlixEasing k_linear{kplix_easing_linear, 0, 0, 0};

TEST(Easing, ProgressExamples) {
  struct Case {
    int64_t now;
    int64_t begin;
    uint32_t duration;
    const PlixEasing* easing;
    uint32_t expected;
  };
  // A null easing counts as linear: 250 of 1000 gives 0x4000. Linear progress runs on past the
  // end, so 4000 of 1000 gives 4 * 0x10000.
  const Case cases[] = {
      {1500, 1000, 1000, &k_symmetric, 0x8000},  // symmetric curve at half time
      {1000, 1000, 1000, &k_symmetric, 0},
      {2000, 1000, 1000, &k_symmetric, 0x10000},
      {5000, 1000, 1000, &k_symmetric, 0x10000},  // past the end, eased: complete
      {5000, 1000, 1000, &k_linear, 0x40000},     // past the end, linear: not clamped
      {1250, 1000, 1000, nullptr, 0x4000},
      {1500, 1000, 0, &k_linear, 0},              // zero duration
      {900, 1000, 1000, &k_linear, 0},            // before the start: nothing yet
      {900, 1000, 1000, &k_symmetric, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now << " " << c.begin << " " << c.duration);
    EXPECT_EQ(animation_progress(c.now, c.begin, c.duration, c.easing), c.expected);
  }
}

TEST(Easing, StraightControlPointsFollowLinearProgress) {
  for (int64_t elapsed = 1; elapsed < 1000; elapsed += 37) {
    const double eased = animation_progress(elapsed, 0, 1000, &k_straight) / 65536.0;
    const double linear = animation_progress(elapsed, 0, 1000, &k_linear) / 65536.0;
    // The tolerance is about 13 steps of 1/65536, room for the curve being solved numerically.
    EXPECT_NEAR(eased, linear, 0.0002) << elapsed;
  }
}

TEST(Easing, HugeElapsedTimeSaturatesInsteadOfWrapping) {
  EXPECT_EQ(animation_progress(INT64_MAX, 0, 1, &k_linear), 0xFFFFFFFFu);
}

TEST(Easing, ClampedEaseEnds) {
  EXPECT_EQ(bezier_ease_clamped(0.4, 0, 0.6, 1, 0.00005), 0.0);
  EXPECT_EQ(bezier_ease_clamped(0.4, 0, 0.6, 1, 0.99995), 1.0);
  EXPECT_NEAR(bezier_ease_clamped(0.4, 0, 0.6, 1, 0.5), 0.5, 1e-9);
}

}  // namespace
