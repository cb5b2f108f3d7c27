// The drawing primitives as the accelerator receives them: a recording accelerator keeps every
// add (its count and bytes) per queue, and optionally makes surfaces, so the tests read the
// command records and compare them with vertices worked out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "gui/gfx/primitives.h"

namespace {

// One accepted add. The bytes are copied, not pointed to, because a caller may refill its batch
// buffer after each flush: a circle of 64 triangles goes through a batch of 16 four times, and
// each of the four adds must still hold its own triangles when the test reads them.
struct Add {
  int32_t queue;
  uint32_t count;
  std::vector<uint8_t> bytes;
};

// Stands in for the accelerator: it keeps what the primitives send and hands out handles, but
// draws nothing. Queue handles count up from next_queue + 1, while the tests use 1 as the caller's
// queue without creating it. A test that has to tell an intermediate queue from the caller's
// therefore moves next_queue on first, so that the next one made is 11.
class Recorder final : public zv::host::GfxAccel {
 public:
  int32_t create_queue(uint32_t, uint32_t) override { return ++next_queue; }
  ZvStatus destroy_queue(int32_t queue) override {
    destroyed_queues.push_back(queue);
    return kzv_ok;
  }
  // Each call uses up one entry of answers, if there is one. A negative entry is returned at once
  // and nothing is recorded; a non-negative one merely lets the add through, and the result is
  // then still the command count. With {16, -3} the first add is kept and returns its own count,
  // the second fails with -3, and later adds succeed.
  int32_t add(int32_t queue, const void* commands, uint32_t count, uint32_t bytes) override {
    if (!answers.empty()) {
      const int32_t answer = answers.front();
      answers.erase(answers.begin());
      if (answer < 0) {
        ++refused;
        return answer;
      }
    }
    const auto* begin = static_cast<const uint8_t*>(commands);
    adds.push_back(Add{queue, count, std::vector<uint8_t>(begin, begin + bytes)});
    return static_cast<int32_t>(count);
  }
  int32_t render(int32_t queue, int32_t target, const ZvGfxRect*, const ZvGfxPoint*) override {
    renders.emplace_back(queue, target);
    return 1;
  }
  std::optional<zv::host::AccelSurface> surface(int32_t, ZvProcessId) override {
    return std::nullopt;
  }
  // Zero stands for a surface that could not be made. Otherwise the handle follows from the number
  // of surfaces made so far, so the first is 201, which the translucent tests look for in the
  // render, the copy and the destroy calls.
  int32_t create_surface(uint32_t width, uint32_t height, uint32_t, uint32_t) override {
    if (!make_surfaces) return 0;
    surfaces.emplace_back(width, height);
    return 200 + static_cast<int32_t>(surfaces.size());
  }
  int32_t destroy_surface(int32_t surface) override {
    destroyed_surfaces.push_back(surface);
    return 0;
  }
  // The format is written whatever the status is, so a caller must look at the status before it
  // relies on the format.
  ZvStatus surface_info(int32_t, uint32_t* out) override {
    out[0] = info_format;
    return info_status;
  }

  // Every command of a given size added to a queue, split out of its batch.
  std::vector<std::vector<uint8_t>> commands(int32_t queue, size_t size) const {
    std::vector<std::vector<uint8_t>> out;
    for (const Add& add : adds) {
      // The record size tells the command types apart: 40 bytes for a triangle, 44 for a line, 48
      // for a fill, 68 for a copy and 88 for kind 2. An add matches when its byte length is
      // exactly size times count, so a batch of 16 triangles (640 bytes) is skipped when lines are
      // asked for (16 × 44 = 704). Matching batches are joined in the order they were added.
      if (add.queue != queue || add.bytes.size() != size * add.count) continue;
      for (uint32_t i = 0; i < add.count; ++i) {
        out.emplace_back(add.bytes.begin() + static_cast<long>(i * size),
                         add.bytes.begin() + static_cast<long>((i + 1) * size));
      }
    }
    return out;
  }

  bool make_surfaces = false;
  uint32_t info_format = 0;
  ZvStatus info_status = kzv_ok;
  std::vector<int32_t> answers;  // answers of the next adds; negative ones refuse
  int refused = 0;
  int32_t next_queue = 0;
  std::vector<Add> adds;
  std::vector<std::pair<int32_t, int32_t>> renders;
  std::vector<std::pair<uint32_t, uint32_t>> surfaces;
  std::vector<int32_t> destroyed_queues;
  std::vector<int32_t> destroyed_surfaces;
};

// Copies a record out with memcpy because a byte vector promises no alignment for T. The size
// check also ties each command struct to the record size that the test asked commands() for, so a
// struct that grows or shrinks shows up here.
template <class T>
T as(const std::vector<uint8_t>& bytes) {
  T value{};
  EXPECT_EQ(bytes.size(), sizeof value);
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

using Vertex = std::pair<int16_t, int16_t>;

// A set makes the comparison independent of vertex order. Tests that care about the order, such as
// which vertex comes first, read t.v directly. Equal vertices would collapse, so a degenerate
// triangle cannot match an expected set of three.
std::set<Vertex> vertices(const ZvGfxTriangleCommand& t) {
  return {{t.v[0][0], t.v[0][1]}, {t.v[1][0], t.v[1][1]}, {t.v[2][0], t.v[2][1]}};
}

int bits(uint8_t value) { return __builtin_popcount(value); }

// Colours hold red in the top byte, then green, blue and alpha in the lowest. Alpha 0xFF is
// opaque; the translucent tests use values such as 0xFF000080, with alpha 0x80.
constexpr uint32_t opaque_red = 0xFF0000FFu;
// Changes no coordinate, but being non-null it keeps fill_circle from sending a small circle as a
// single dot, so the fan and its clipping can be tested at small radii.
constexpr ZvGfxMatrix identity{1, 0, 0, 1};

// ---- Lines and fixed point ----------------------------------------------------------------------

TEST(GfxLine, EndsInTwelveFourFixedPointThroughTheMatrixAndTheWidthRule) {
  Recorder accel;
  uint16_t counter = 0;
  // A quarter turn: (x, y) → (−y + 100, x).
  const ZvGfxMatrix turn{0, -1, 1, 0};
  // A coordinate is multiplied by 16, gets 1/32 added and is truncated. The small addition absorbs
  // float error just below a whole step; it does not round to nearest. The null clip is also on
  // trial here: it must turn into a rectangle 1023 wide.
  ASSERT_EQ(zv::gfx::draw_line(accel, 1, 0x11, 0x22, 10.25f, -3.5f, 10, 20, nullptr, 0, 0,
                               nullptr, 1.0f, 2, 7, 9, &counter, nullptr, nullptr),
            1);
  // The matrix is applied before the conversion to fixed point: (10, 20) becomes (-20 + 100, 10) =
  // (80, 10), and (0, 0) becomes the translation (100, 0).
  ASSERT_EQ(zv::gfx::draw_line(accel, 1, 0x11, 0x22, 10, 20, 0, 0, &turn, 100, 0, nullptr, 2.5f,
                               0, 0, 0, &counter, nullptr, nullptr),
            1);
  EXPECT_EQ(counter, 2);
  const auto lines = accel.commands(1, 44);
  ASSERT_EQ(lines.size(), 2u);
  const auto first = as<ZvGfxLineCommand>(lines[0]);
  EXPECT_EQ(first.kind, 5u);
  EXPECT_EQ(first.start[0], 164);  // 10.25 × 16
  EXPECT_EQ(first.start[1], -55);  // −56 + 1/32, truncated toward zero
  EXPECT_EQ(first.end[0], 160);
  EXPECT_EQ(first.end[1], 320);
  EXPECT_EQ(first.width, 8);  // one pixel is sent as half a pixel
  EXPECT_EQ(first.mode, 1u);  // flags bit 1
  EXPECT_EQ(first.end_a, 7u);
  EXPECT_EQ(first.end_b, 9u);
  EXPECT_EQ(first.clip.w, 1023);
  const auto second = as<ZvGfxLineCommand>(lines[1]);
  EXPECT_EQ(second.start[0], 80 * 16);
  EXPECT_EQ(second.start[1], 10 * 16);
  EXPECT_EQ(second.end[0], 100 * 16);
  EXPECT_EQ(second.end[1], 0);
  // 2.5 × 16. The halving applied to the one-pixel line above does not touch this width.
  EXPECT_EQ(second.width, 40);
  EXPECT_EQ(second.mode, 0u);
}

// A callback answer of 0 means add again, and 1 means give up and return the accelerator's error.
// The recorder refuses one add, so the second attempt gets through, and the callback runs once in
// both cases.
TEST(GfxLine, AFullQueueIsAddedAgainOnlyWhenTheRetryCallbackAsks) {
  struct Case {
    int32_t retry_answer;
    int32_t expected;
    size_t added;
  };
  for (const Case c : {Case{0, 1, 1}, Case{1, -5, 0}}) {
    SCOPED_TRACE(c.retry_answer);
    Recorder accel;
    accel.answers = {-5};
    int calls = 0;
    struct Retry {
      int* calls;
      int32_t answer;
    } retry{&calls, c.retry_answer};
    // A lambda without captures converts to the plain function pointer that ZvGfxRetry needs, so
    // the call counter and the answer have to travel through the user pointer.
    const ZvGfxRetry callback = [](void* user) {
      auto* r = static_cast<Retry*>(user);
      ++*r->calls;
      return r->answer;
    };
    EXPECT_EQ(zv::gfx::draw_line(accel, 1, 1, 1, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 1, 0, 0, 0,
                                 nullptr, callback, &retry),
              c.expected);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(accel.adds.size(), c.added);
  }
}

// ---- Rectangles ---------------------------------------------------------------------------------

TEST(GfxFillRect, AnAxisAlignedRectangleIsTwoTrianglesWithoutOuterEdges) {
  Recorder accel;
  uint16_t counter = 0;
  const ZvGfxRect clip{0, 0, 348, 250};
  // Size comes before position in the arguments: 30 × 40 at (10, 20). A rectangle drawn directly
  // returns 0, whereas one that goes through a surface returns the result of its copy's add.
  ASSERT_EQ(zv::gfx::fill_rect(accel, 1, 30, 40, 10, 20, nullptr, 0, 0, opaque_red, &clip, 0,
                               &counter),
            0);
  EXPECT_EQ(counter, 2);
  const auto triangles = accel.commands(1, 40);
  ASSERT_EQ(triangles.size(), 2u);
  const auto t1 = as<ZvGfxTriangleCommand>(triangles[0]);
  const auto t2 = as<ZvGfxTriangleCommand>(triangles[1]);
  // Corners (10,20) (10,60) (40,60) (40,20); the topmost is (10,20).
  EXPECT_EQ(vertices(t1), (std::set<Vertex>{{160, 320}, {160, 960}, {640, 320}}));
  // Both triangles contain (640, 320) and (160, 960), the diagonal they share. Together they cover
  // the rectangle exactly once, which matters when the colour is blended.
  EXPECT_EQ(vertices(t2), (std::set<Vertex>{{640, 320}, {160, 960}, {640, 960}}));
  EXPECT_EQ(t1.edges, 0);
  EXPECT_EQ(t2.edges, 0);
  EXPECT_EQ(t1.colour_a, opaque_red);
  EXPECT_EQ(t1.colour_b, opaque_red);
  EXPECT_EQ(t1.clip.w, 348);
}

// Edge bit i belongs to the side from vertex i to the next one, so 1 | 4 marks the two sides that
// meet at the first vertex. Slanted outer sides are flagged, while the sides of an upright
// rectangle are not.
TEST(GfxFillRect, ARectangleTurnedBy45DegreesFlagsItsFourOuterEdges) {
  Recorder accel;
  const float c = std::cos(0.785398f), s = std::sin(0.785398f);
  const ZvGfxMatrix turn{c, -s, s, c};
  ASSERT_EQ(zv::gfx::fill_rect(accel, 1, 20, 20, 0, 0, &turn, 100, 100, opaque_red, nullptr, 0,
                               nullptr),
            0);
  const auto triangles = accel.commands(1, 40);
  ASSERT_EQ(triangles.size(), 2u);
  const auto t1 = as<ZvGfxTriangleCommand>(triangles[0]);
  const auto t2 = as<ZvGfxTriangleCommand>(triangles[1]);
  // The first triangle flags its first and last edges; the shared diagonal stays clear.
  EXPECT_EQ(t1.edges, 1 | 4);
  // Two sides of the second triangle are outer ones too. Only their number is checked, so the
  // order of its vertices may change without breaking the test.
  EXPECT_EQ(bits(t2.edges), 2);
  // The topmost corner of the turned square is (100, 100).
  EXPECT_EQ(t1.v[0][0], 1600);
  EXPECT_EQ(t1.v[0][1], 1600);
}

// Follows the whole detour of a colour whose alpha is below 0xFF: make a queue and a surface,
// clear the surface with colour 0, draw the triangles moved to its origin, render that queue into
// it, then add one copy command to the caller's queue. The function owns both handles and has to
// give each back exactly once.
TEST(GfxFillRect, TranslucentFillDrawsIntoASurfaceAndCopiesIt) {
  Recorder accel;
  accel.make_surfaces = true;
  accel.next_queue = 10;  // the caller's queue is 1, the intermediate one 11
  const ZvGfxRect clip{0, 0, 348, 250};
  const int32_t status = zv::gfx::fill_rect(accel, 1, 30, 40, 10, 20, nullptr, 0, 0, 0xFF000080u,
                                            &clip, 2, nullptr);
  EXPECT_EQ(status, 1);  // the copy's add
  ASSERT_EQ(accel.surfaces.size(), 1u);
  // Bounds 30 × 40 give a surface of (31 + 1) × (41 + 1).
  EXPECT_EQ(accel.surfaces[0], (std::pair<uint32_t, uint32_t>{32, 42}));
  const int32_t intermediate = 11;
  const auto fills = accel.commands(intermediate, 48);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(as<ZvGfxFillCommand>(fills[0]).colour, 0u);
  const auto triangles = accel.commands(intermediate, 40);
  ASSERT_EQ(triangles.size(), 2u);
  const auto t1 = as<ZvGfxTriangleCommand>(triangles[0]);
  // Drawing into the surface uses mode 3 whatever the caller's flags are: here they are 2, and the
  // circle test further down gets the same mode with flags 0.
  EXPECT_EQ(t1.mode, 3u);
  EXPECT_EQ(t1.clip.w, 31);
  EXPECT_EQ(t1.clip.h, 41);
  // Moved by minus the origin (10, 20).
  EXPECT_EQ(vertices(t1), (std::set<Vertex>{{0, 0}, {0, 640}, {480, 0}}));
  ASSERT_EQ(accel.renders.size(), 1u);
  EXPECT_EQ(accel.renders[0], (std::pair<int32_t, int32_t>{intermediate, 201}));
  const auto copies = accel.commands(1, 68);
  ASSERT_EQ(copies.size(), 1u);
  const auto copy = as<ZvGfxCopyCommand>(copies[0]);
  EXPECT_EQ(copy.kind, 1u);
  EXPECT_EQ(copy.surface, 201);
  EXPECT_EQ(copy.destination.x, 10);
  EXPECT_EQ(copy.destination.y, 20);
  EXPECT_EQ(copy.destination.w, 32);
  EXPECT_EQ(copy.destination.h, 42);
  EXPECT_EQ(copy.option_bit1, 1);
  EXPECT_EQ(accel.destroyed_surfaces, std::vector<int32_t>{201});
  EXPECT_EQ(accel.destroyed_queues, std::vector<int32_t>{intermediate});
}

// When create_surface returns 0, the fill falls back to the direct path: the colour stays
// translucent, the mode comes from the caller's flags (0 here), no copy is added, and the result
// is 0 as for an opaque rectangle.
TEST(GfxFillRect, TranslucentFillWithoutSurfacesDrawsStraightIntoTheCallersQueue) {
  Recorder accel;  // like the simulator's: no surface can be made
  ASSERT_EQ(zv::gfx::fill_rect(accel, 1, 30, 40, 10, 20, nullptr, 0, 0, 0xFF000080u, nullptr, 0,
                               nullptr),
            0);
  const auto triangles = accel.commands(1, 40);
  ASSERT_EQ(triangles.size(), 2u);
  EXPECT_EQ(as<ZvGfxTriangleCommand>(triangles[0]).mode, 0u);
  EXPECT_EQ(accel.commands(1, 68).size(), 0u);
  // The queue made for the surface went back.
  EXPECT_EQ(accel.destroyed_queues.size(), 1u);
}

// ---- Circles ------------------------------------------------------------------------------------

TEST(GfxFillCircle, SmallUntransformedCirclesAreOneDotOthersAFan) {
  struct Case {
    uint32_t radius;
    bool with_matrix;
    size_t lines;
    size_t triangles;
  };
  // Without a matrix, a radius up to 256 gives one line command and 257 is the first to give a
  // fan. A fan has as many triangles as the radius, held between 16 and 64: 5 gives 16, 20 gives
  // 20, and 100 and 257 give 64. No clip is passed, so no triangle is dropped from these counts.
  for (const Case c : {Case{256, false, 1, 0}, Case{257, false, 0, 64}, Case{20, true, 0, 20},
                       Case{5, true, 0, 16}, Case{100, true, 0, 64}}) {
    SCOPED_TRACE(c.radius);
    Recorder accel;
    std::array<ZvGfxTriangleCommand, 16> batch{};
    uint16_t counter = 0;
    const int32_t status = zv::gfx::fill_circle(
        accel, 1, 200, 150, c.radius, c.with_matrix ? &identity : nullptr, 0, 0, opaque_red,
        nullptr, 0, &counter, batch.data(), sizeof batch, nullptr, nullptr);
    EXPECT_GE(status, 0);
    EXPECT_EQ(accel.commands(1, 44).size(), c.lines);
    EXPECT_EQ(accel.commands(1, 40).size(), c.triangles);
    EXPECT_EQ(counter, c.lines + c.triangles);
  }
}

TEST(GfxFillCircle, TheDotIsALineOfTwiceTheRadius) {
  Recorder accel;
  std::array<ZvGfxTriangleCommand, 4> batch{};
  ASSERT_EQ(zv::gfx::fill_circle(accel, 1, 30, 40, 256, nullptr, 0, 0, 0x00FF0080u, nullptr, 0,
                                 nullptr, batch.data(), sizeof batch, nullptr, nullptr),
            1);
  const auto line = as<ZvGfxLineCommand>(accel.commands(1, 44).at(0));
  // 2 × 256 × 16 = 8192. Start and end are the same point, (30, 40) × 16, so the width and the end
  // styles alone give the dot its shape.
  EXPECT_EQ(line.width, 8192);
  EXPECT_EQ(line.start[0], 480);
  EXPECT_EQ(line.start[1], 640);
  EXPECT_EQ(line.end[0], 480);
  EXPECT_EQ(line.end[1], 640);
  EXPECT_EQ(line.end_a, 2u);
  EXPECT_EQ(line.end_b, 2u);
  EXPECT_EQ(line.colour_a, 0x00FF0080u);
  EXPECT_EQ(line.mode, 1u);  // translucent
}

TEST(GfxFillCircle, FanTrianglesStartFromTheTopmostVertexWithTheRimEdgeFlagged) {
  Recorder accel;
  std::array<ZvGfxTriangleCommand, 64> batch{};
  ASSERT_GE(zv::gfx::fill_circle(accel, 1, 0, 0, 257, nullptr, 0, 0, opaque_red, nullptr, 0,
                                 nullptr, batch.data(), sizeof batch, nullptr, nullptr),
            0);
  const auto triangles = accel.commands(1, 40);
  ASSERT_EQ(triangles.size(), 64u);
  // First step of 6.2832 / 64: the rim moves from (257, 0) to (255.762, 25.190).
  const auto first = as<ZvGfxTriangleCommand>(triangles[0]);
  EXPECT_EQ(first.v[0][0], 0);
  EXPECT_EQ(first.v[0][1], 0);
  // 255.762 × 16 = 4092.2 and 25.190 × 16 = 403.04, both truncated. The centre and the rim point
  // (257, 0) share the smallest y, and the centre is the one sent first.
  EXPECT_EQ(first.v[1][0], 4092);
  EXPECT_EQ(first.v[1][1], 403);
  EXPECT_EQ(first.v[2][0], 4112);
  EXPECT_EQ(first.v[2][1], 0);
  EXPECT_EQ(first.edges, 2);  // the rim, now from the second vertex to the third
  EXPECT_EQ(first.colour_a, opaque_red);
  // A fan triangle carries its colour in colour_a alone; the rectangle's triangles carry it in
  // both fields.
  EXPECT_EQ(first.colour_b, 0u);
}

TEST(GfxFillCircle, ABatchOfMoreThan255CommandsIsCappedNotWrappedToNothing) {
  // 10,240 / 40 is 256, one more than an 8-bit count can hold: stored in a byte it would become 0.
  // The capacity stops at 255 instead. A buffer of 39 bytes cannot hold one triangle, so its
  // capacity is 0, and fill_circle then returns -1 rather than loop over a batch that has no room.
  EXPECT_EQ(zv::gfx::batch_capacity(10'240, 40), 255u);
  EXPECT_EQ(zv::gfx::batch_capacity(39, 40), 0u);
  std::vector<ZvGfxTriangleCommand> batch(256);
  Recorder accel;
  EXPECT_GE(zv::gfx::fill_circle(accel, 1, 200, 150, 300, nullptr, 0, 0, opaque_red, nullptr, 0,
                                 nullptr, batch.data(), 10'240, nullptr, nullptr),
            0);
  ASSERT_EQ(accel.adds.size(), 1u);  // one flush at the end
  EXPECT_EQ(accel.adds[0].count, 64u);
  EXPECT_EQ(accel.adds[0].bytes.size(), 64u * 40);
  EXPECT_EQ(zv::gfx::fill_circle(accel, 1, 200, 150, 300, nullptr, 0, 0, opaque_red, nullptr, 0,
                                 nullptr, batch.data(), 39, nullptr, nullptr),
            -1);
}

TEST(GfxFillCircle, ABatchFlushesWhenFullAndAFailedFlushEndsTheCircle) {
  Recorder accel;
  std::array<ZvGfxTriangleCommand, 16> batch{};
  ASSERT_GE(zv::gfx::fill_circle(accel, 1, 200, 150, 300, nullptr, 0, 0, opaque_red, nullptr, 0,
                                 nullptr, batch.data(), sizeof batch, nullptr, nullptr),
            0);
  ASSERT_EQ(accel.adds.size(), 4u);
  for (const Add& add : accel.adds) EXPECT_EQ(add.count, 16u);

  Recorder refusing;
  // The first answer lets the first flush through and the second refuses the next one. With no
  // retry callback passed, the refusal ends the circle and becomes its result, so the other 32
  // triangles are not drawn.
  refusing.answers = {16, -3};
  uint16_t counter = 0;
  EXPECT_EQ(zv::gfx::fill_circle(refusing, 1, 200, 150, 300, nullptr, 0, 0, opaque_red, nullptr,
                                 0, &counter, batch.data(), sizeof batch, nullptr, nullptr),
            -3);
  EXPECT_EQ(refusing.adds.size(), 1u);
  EXPECT_EQ(counter, 16 + 15);  // the triangle whose flush failed is not counted
}

TEST(GfxFillCircle, ACircleAroundTheClipRectangleIsTwoTrianglesCoveringIt) {
  Recorder accel;
  std::array<ZvGfxTriangleCommand, 16> batch{};
  // The farthest corner of this clip lies about 35 pixels from the centre (25, 25), well inside
  // the radius of 100, so no rim is visible and a fan would be wasted. The cover reaches the last
  // pixel at 49, not the width of 50, and has no flagged edges because none of its sides belongs
  // to the circle.
  const ZvGfxRect clip{0, 0, 50, 50};
  ASSERT_GE(zv::gfx::fill_circle(accel, 1, 25, 25, 100, &identity, 0, 0, opaque_red, &clip, 0,
                                 nullptr, batch.data(), sizeof batch, nullptr, nullptr),
            0);
  const auto triangles = accel.commands(1, 40);
  ASSERT_EQ(triangles.size(), 2u);
  const Vertex lt{0, 0}, rt{49 * 16, 0}, lb{0, 49 * 16}, rb{49 * 16, 49 * 16};
  EXPECT_EQ(vertices(as<ZvGfxTriangleCommand>(triangles[0])), (std::set<Vertex>{lt, rt, lb}));
  EXPECT_EQ(vertices(as<ZvGfxTriangleCommand>(triangles[1])), (std::set<Vertex>{rb, rt, lb}));
  for (const auto& t : triangles) EXPECT_EQ(as<ZvGfxTriangleCommand>(t).edges, 0);
}

TEST(GfxFillCircle, AFanLeavingLeftAndReturningAtTheTopFillsTheGapThroughTheCorner) {
  Recorder accel;
  std::array<ZvGfxTriangleCommand, 64> batch{};
  const ZvGfxRect clip{0, 0, 100, 100};
  // Radius 30 round (20, 20): 30 steps of 12 degrees (clockwise on the screen). The rim leaves
  // through the left side after 132 degrees and is back inside at 324 degrees.
  ASSERT_GE(zv::gfx::fill_circle(accel, 1, 20, 20, 30, &identity, 0, 0, opaque_red, &clip, 0,
                                 nullptr, batch.data(), sizeof batch, nullptr, nullptr),
            0);
  const double step = 6.2832 / 30;
  // Works out rim point k as the drawing code is expected to: same step, times 16, plus 1/32,
  // truncated. It computes in double, so the last unit may differ, which is why the comparison
  // below allows a difference of 1.
  auto rim = [&](int k) {
    return Vertex{static_cast<int16_t>((20 + 30 * std::cos(k * step)) * 16 + 0.03125),
                  static_cast<int16_t>((20 + 30 * std::sin(k * step)) * 16 + 0.03125)};
  };
  const Vertex centre{320, 320}, corner{0, 0};
  const Vertex exit = rim(11), entry = rim(26);
  std::vector<std::set<Vertex>> gaps;
  size_t fan = 0;
  for (const auto& bytes : accel.commands(1, 40)) {
    const auto t = as<ZvGfxTriangleCommand>(bytes);
    // A fan triangle has its rim edge flagged and a gap triangle has no flags, so the edge mask is
    // enough to sort them.
    if (t.edges == 0) {
      gaps.push_back(vertices(t));
    } else {
      ++fan;
    }
  }
  // The steps from rim point 11 to 26 lie wholly outside (corner regions included) and batch
  // nothing.
  EXPECT_EQ(fan, 30u - 15);
  ASSERT_EQ(gaps.size(), 2u);
  // Pairs the vertices by their position in the sorted sets, so it relies on rounding not changing
  // their order. The size check keeps the second iterator from running past the end when two
  // vertices have collapsed into one.
  auto near = [](const std::set<Vertex>& got, const std::set<Vertex>& want) {
    if (got.size() != want.size()) return false;
    auto g = got.begin();
    for (auto w = want.begin(); w != want.end(); ++w, ++g) {
      if (std::abs(g->first - w->first) > 1 || std::abs(g->second - w->second) > 1) return false;
    }
    return true;
  };
  // The two gap triangles share the side from the centre to the clip corner (0, 0). Without them
  // the visible wedge between the exit and entry points would stay empty, because the fan steps
  // there lie outside the clip.
  EXPECT_TRUE(near(gaps[0], {exit, centre, corner}));
  EXPECT_TRUE(near(gaps[1], {corner, centre, entry}));
}

TEST(GfxFillCircle, TranslucentWithoutSurfacesSaysSoOnceAndStillDraws) {
  Recorder accel;  // like the simulator's: no surface can be made
  std::array<ZvGfxTriangleCommand, 64> batch{};
  // Capturing has to start before the call and be ended by GetCapturedStdout before the checks, or
  // the printed line would go to the test's own output.
  testing::internal::CaptureStdout();
  const int32_t status = zv::gfx::fill_circle(accel, 1, 174, 125, 300, nullptr, 0, 0,
                                              0x336699A0u, nullptr, 2, nullptr, batch.data(),
                                              sizeof batch, nullptr, nullptr);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_GE(status, 0);
  const std::string line = "_setupTransparentPrimitive: failed to allocate intermediate surface\r\n";
  ASSERT_NE(printed.find(line), std::string::npos);
  // Searching again from one character past the first match finds nothing, which proves that the
  // message is printed once per circle and not once per triangle or per flush.
  EXPECT_EQ(printed.find(line, printed.find(line) + 1), std::string::npos);
  const auto triangles = accel.commands(1, 40);
  ASSERT_EQ(triangles.size(), 64u);
  EXPECT_EQ(as<ZvGfxTriangleCommand>(triangles[0]).mode, 1u);  // the caller's flags bit 1
  EXPECT_EQ(as<ZvGfxTriangleCommand>(triangles[0]).colour_a, 0x336699A0u);
}

TEST(GfxFillCircle, TranslucentThroughASurfaceDrawsInItsCoordinates) {
  Recorder accel;
  accel.make_surfaces = true;
  accel.next_queue = 10;
  std::array<ZvGfxTriangleCommand, 64> batch{};
  const ZvGfxRect clip{0, 0, 348, 250};
  ASSERT_EQ(zv::gfx::fill_circle(accel, 1, 400, 300, 300, nullptr, 0, 0, 0x336699A0u, &clip, 0,
                                 nullptr, batch.data(), sizeof batch, nullptr, nullptr),
            1);
  // The square (100, 0, 600, 600) gives a surface of 602 × 602, origin (100, 0).
  ASSERT_EQ(accel.surfaces.size(), 1u);
  EXPECT_EQ(accel.surfaces[0], (std::pair<uint32_t, uint32_t>{602, 602}));
  const auto triangles = accel.commands(11, 40);
  // Every fan triangle, and whatever fills a rim point rounded just past the surface's edge,
  // lies within the surface.
  size_t fan = 0;
  for (const auto& bytes : triangles) {
    const auto t = as<ZvGfxTriangleCommand>(bytes);
    // Fan triangles are counted by their flagged rim edge, so extra filling triangles in the same
    // queue do not disturb the expected 64.
    if (t.edges != 0) ++fan;
    for (const auto& v : t.v) {
      EXPECT_GE(v[0], 0);
      EXPECT_GE(v[1], 0);
      EXPECT_LE(v[0], 601 * 16);
      EXPECT_LE(v[1], 601 * 16);
    }
  }
  EXPECT_EQ(fan, 64u);
  const auto first = as<ZvGfxTriangleCommand>(triangles[0]);
  EXPECT_EQ(first.mode, 3u);
  EXPECT_EQ(first.clip.w, 601);
  // The centre (400, 300) is (300, 300) on the surface.
  EXPECT_TRUE(vertices(first).count(Vertex{300 * 16, 300 * 16}));
  const auto copy = as<ZvGfxCopyCommand>(accel.commands(1, 68).at(0));
  EXPECT_EQ(copy.destination.x, 100);
  EXPECT_EQ(copy.destination.y, 0);
  EXPECT_EQ(copy.destination.w, 602);
  // The caller's clip belongs to the copy, while the triangles are clipped to the surface. The
  // circle reaches beyond the 348-pixel clip, and it is the copy that cuts it off.
  EXPECT_EQ(copy.clip.w, 348);
}

// ---- Arcs and gradients -------------------------------------------------------------------------

TEST(GfxDrawArc, SegmentsFollowTheSweepAndTheBoxSize) {
  struct Case {
    uint32_t size;
    int32_t sweep;
    size_t segments;
  };
  // The segment count is the box size times the sweep in radians, halved, truncated and held
  // between 1 and 64. Size 40 with 90 degrees gives 40 × 1.5708 / 2 = 31.4, so 31; size 10 with 1
  // degree gives 0.09, raised to 1; size 100 with 90 degrees gives 78.5, cut to 64. A negative
  // sweep counts by its absolute value.
  for (const Case c : {Case{100, 360, 64}, Case{10, 1, 1}, Case{100, 90, 64}, Case{40, 90, 31},
                       Case{100, -90, 64}}) {
    SCOPED_TRACE(c.sweep);
    Recorder accel;
    std::array<ZvGfxLineCommand, 64> batch{};
    ZvGfxPaint paint{kzv_paint_solid, {opaque_red, 0, 0, 0}, 0, 0, 0, 0};
    uint16_t counter = 0;
    EXPECT_GE(zv::gfx::draw_arc(accel, 1, {0, 0}, c.size, c.size, 4, 0, c.sweep, nullptr, 0, 0,
                                nullptr, 0, &paint, &counter, batch.data(), sizeof batch,
                                nullptr, nullptr),
              0);
    EXPECT_EQ(accel.commands(1, 44).size(), c.segments);
    EXPECT_EQ(counter, c.segments);
  }
}

TEST(GfxDrawArc, TheFirstSegmentStartsOnTheStrokesCentreLine) {
  Recorder accel;
  std::array<ZvGfxLineCommand, 64> batch{};
  ZvGfxPaint paint{kzv_paint_solid, {opaque_red, 0, 0, 0}, 0, 0, 0, 0};
  ASSERT_GE(zv::gfx::draw_arc(accel, 1, {0, 0}, 100, 100, 10, 0, 360, nullptr, 0, 0, nullptr, 0,
                              &paint, nullptr, batch.data(), sizeof batch, nullptr, nullptr),
            0);
  const auto line = as<ZvGfxLineCommand>(accel.commands(1, 44).at(0));
  // Stroke 10 on a 100 box: the centre line's radius is 45, so (95, 50), less half a pixel.
  EXPECT_EQ(line.start[0], 1512);
  // Half a pixel is taken off each coordinate before scaling: 94.5 × 16 = 1512 and 49.5 × 16 =
  // 792.
  EXPECT_EQ(line.start[1], 792);
  // The line is one pixel narrower than the stroke of 10. A stroke of 1 would come out as 0 by
  // that rule and is sent as 3 instead, as the next test shows.
  EXPECT_EQ(line.width, 9 * 16);
  EXPECT_EQ(line.end_a, 0u);
  EXPECT_EQ(line.end_b, 1u);
  EXPECT_EQ(line.colour_a, opaque_red);
}

TEST(GfxDrawArc, RefusalsAndTheSolidRewriteOfAnEvenGradient) {
  Recorder accel;
  std::array<ZvGfxLineCommand, 4> batch{};
  // Two equal colours make a two-point gradient that is really one colour. draw_arc records this
  // by changing the kind in the caller's own paint, so a paint passed in may come back altered. An
  // empty box returns 0 without drawing, while a batch of 43 bytes, one short of a line record,
  // returns -1.
  ZvGfxPaint paint{kzv_paint_two_point, {opaque_red, opaque_red, 0, 0}, 0, 0, 10, 0};
  EXPECT_EQ(zv::gfx::draw_arc(accel, 1, {0, 0}, 0, 10, 1, 0, 90, nullptr, 0, 0, nullptr, 0,
                              &paint, nullptr, batch.data(), sizeof batch, nullptr, nullptr),
            0);
  EXPECT_EQ(zv::gfx::draw_arc(accel, 1, {0, 0}, 10, 10, 1, 0, 90, nullptr, 0, 0, nullptr, 0,
                              &paint, nullptr, batch.data(), 43, nullptr, nullptr),
            -1);
  EXPECT_GE(zv::gfx::draw_arc(accel, 1, {0, 0}, 10, 10, 1, 0, 90, nullptr, 0, 0, nullptr, 0,
                              &paint, nullptr, batch.data(), sizeof batch, nullptr, nullptr),
            0);
  EXPECT_EQ(paint.kind, kzv_paint_solid);
  const auto lines = accel.commands(1, 44);
  ASSERT_EQ(lines.size(), 7u);  // 10 × 90 degrees in radians, halved
  const auto line = as<ZvGfxLineCommand>(lines[0]);
  EXPECT_EQ(line.width, 3);  // a one-pixel stroke
  EXPECT_EQ(line.colour_a, opaque_red);
  // Kind 7 matches no paint: the call still returns 0, but the number of lines stays at 7.
  ZvGfxPaint unknown{7, {opaque_red, 0, 0, 0}, 0, 0, 0, 0};
  EXPECT_EQ(zv::gfx::draw_arc(accel, 1, {0, 0}, 10, 10, 1, 0, 90, nullptr, 0, 0, nullptr, 0,
                              &unknown, nullptr, batch.data(), sizeof batch, nullptr, nullptr),
            0);
  EXPECT_EQ(accel.commands(1, 44).size(), 7u);
}

TEST(GfxDrawArc, AGradientArcTakesEachSegmentsColourAtItsUpperEnd) {
  Recorder accel;
  std::array<ZvGfxLineCommand, 64> batch{};
  constexpr uint32_t red = 0xFF0000FFu, blue = 0x0000FFFFu;
  // Red at the top of the 100 × 100 box, blue at its bottom.
  ZvGfxPaint paint{kzv_paint_two_point, {red, blue, 0, 0}, 0, 0, 0, 100};
  ASSERT_GE(zv::gfx::draw_arc(accel, 1, {0, 0}, 100, 100, 2, 90, 180, nullptr, 0, 0, nullptr, 0,
                              &paint, nullptr, batch.data(), sizeof batch, nullptr, nullptr),
            0);
  const auto lines = accel.commands(1, 44);
  ASSERT_EQ(lines.size(), 64u);
  // From the bottom (90 degrees) round the left to the top: the first segment is sampled near
  // the bottom (almost blue), the last at the top.
  const auto first = as<ZvGfxLineCommand>(lines.front());
  const auto last = as<ZvGfxLineCommand>(lines.back());
  // Blue sits in the second-lowest byte, so the comparison asks for more than 240 of 255, and the
  // next one for less than 16 of red.
  EXPECT_GT(first.colour_a & 0x0000FF00u, 0xF000u);
  EXPECT_LT(first.colour_a >> 24, 0x10u);
  // The top end lies at y = 50 − 49 = 1 (stroke 2): g = 100 of 10000, so red (255 × 9900 + 0.5)
  // / 10000 = 252 and blue (255 × 100 + 0.5) / 10000 = 2.
  EXPECT_EQ(last.colour_a, 0xFC0002FFu);
  // Both end colours have alpha 255, so mixing them must leave alpha at 255 in each segment; a
  // rounding loss would make the arc slightly translucent.
  for (const auto& bytes : lines) EXPECT_EQ(as<ZvGfxLineCommand>(bytes).colour_a & 0xFF, 0xFFu);
}

// The point is projected onto the direction and compared with the squared length: x = 25 gives 25
// × 100 = 2,500 of 10,000. The y of 7 has no effect because the direction has no vertical part.
// Points before the start or past the end take the end colour unchanged.
TEST(GfxGradient, TwoPointRedToBlueIsExactAtItsEndsAndMixesBytewise) {
  constexpr uint32_t red = 0xFF0000FFu, blue = 0x0000FFFFu;
  const ZvGfxDirection direction{100, 0};  // from (0, 0) to (100, 0)
  struct Case {
    float x;
    uint32_t expected;
  };
  // At 25: red (255 × 7500 + 0.5) / 10000 = 191, blue (255 × 2500 + 0.5) / 10000 = 63.
  for (const Case c : {Case{0, red}, Case{-3, red}, Case{25, 0xBF003FFFu}, Case{50, 0x7F007FFFu},
                       Case{100, blue}, Case{150, blue}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(_gradient_select_color_2point(0, 10'000, c.x, 7, direction, red, blue), c.expected);
  }
  // A span of 0.1 counts as 0.25: (255 × 0.05 + 0.5) / 0.25 = 53.
  EXPECT_EQ(_gradient_select_color_2point(0, 0.1f, 0.05f, 0, ZvGfxDirection{1, 0}, 0xFF000000u,
                                          0) >> 24,
            53u);
}

TEST(GfxGradient, FourCornerPaintAtCornersEdgesAndCentre) {
  // The colours go top left, top right, bottom left, bottom right, followed by the box from (0, 0)
  // to (100, 100). Points outside are pulled to the nearest edge or corner. On an edge the mix is
  // truncated (127.5 gives 0x7F), while inside the box it is rounded to nearest (63.75 gives
  // 0x40).
  const ZvGfxPaint paint{kzv_paint_four_corner,
                         {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu},
                         0, 0, 100, 100};
  EXPECT_EQ(zv::gfx::four_corner_colour(paint, -5, -5), 0xFF000000u);
  EXPECT_EQ(zv::gfx::four_corner_colour(paint, 105, 105), 0x000000FFu);
  // Left of the box, half way down: colours 0 and 2 evenly.
  EXPECT_EQ(zv::gfx::four_corner_colour(paint, -5, 50), 0x7F007F00u);
  // The centre: a quarter of each, 63.75 rounded.
  EXPECT_EQ(zv::gfx::four_corner_colour(paint, 50, 50), 0x40404040u);
}

// ---- Matrix helpers -----------------------------------------------------------------------------

TEST(GfxMatrix, InvertGivesTheZeroLinearPartBelowTheDeterminantLimit) {
  ZvGfxMatrix7 out{};
  const ZvGfxMatrix7 flat{0.005f, 0, 0, 0.01f, 3, 4, 5};  // determinant 0.00005
  Zv_GFX_MatrixInvert(&out, &flat);
  EXPECT_EQ(out.a, 0);
  EXPECT_EQ(out.b, 0);
  EXPECT_EQ(out.c, 0);
  EXPECT_EQ(out.d, 0);
  EXPECT_EQ(out.g, 1.0f);
  const ZvGfxMatrix7 m{2, 1, 0, 1, 3, 4, 5};  // determinant 2
  Zv_GFX_MatrixInvert(&out, &m);
  EXPECT_FLOAT_EQ(out.a, 0.5f);
  EXPECT_FLOAT_EQ(out.b, -0.5f);
  EXPECT_FLOAT_EQ(out.c, 0);
  EXPECT_FLOAT_EQ(out.d, 1);
  EXPECT_EQ(out.e, 0);
  EXPECT_EQ(out.f, 0);
}

TEST(GfxMatrix, ProjectionInFloatsAndInFixedPointAgree) {
  // The divisor of a projected point is e·x + f·y + g, here 0.01 × 100 + 1 = 2. When it is too
  // close to zero the call fails and leaves the output as it was, which the 7 shows.
  const ZvGfxMatrix7 m{2, 0, 0, 3, 0.01f, 0, 1};
  ZvGfxPointF p{};
  ASSERT_EQ(Zv_GFX_ProjectPoint(100, 10, &m, &p), kzv_ok);
  EXPECT_FLOAT_EQ(p.x, 100);  // 200 / 2
  EXPECT_FLOAT_EQ(p.y, 15);   // 30 / 2
  const ZvGfxMatrix7 vanishing{1, 0, 0, 1, 0, 0, 0.000001f};
  p = ZvGfxPointF{7, 7};
  EXPECT_EQ(Zv_GFX_ProjectPoint(1, 1, &vanishing, &p), kzv_error);
  EXPECT_EQ(p.x, 7);

  ZvGfxFixedMatrix fixed{};
  EXPECT_EQ(Zv_GFX_MatrixToFixed(&fixed, &m, false), 65536);
  EXPECT_EQ(fixed.a, 2 * 65536);
  EXPECT_EQ(fixed.d, 3 * 65536);
  int16_t out[2] = {};
  ASSERT_EQ(Zv_GFX_ProjectPointFixed(100 * 16, 10 * 16, &fixed, out), kzv_ok);
  // In fixed point 0.01 becomes 655 (655.36 truncated), so the divisor is 131,036 instead of
  // 131,072. The result is 209,715,200 / 131,036 = 1600 after truncation, the same 100 pixels × 16
  // as in floats.
  EXPECT_EQ(out[0], 100 * 16 * 2 * 65536 / ((1600 * 655 + 16 * 65536) / 16));
  const ZvGfxFixedMatrix zero{};
  EXPECT_EQ(Zv_GFX_ProjectPointFixed(1, 1, &zero, out), kzv_error);
  // Normalised: the largest entry (3) maps to 2,097,151.
  EXPECT_EQ(Zv_GFX_MatrixToFixed(&fixed, &m, true), 699'050);
  EXPECT_EQ(fixed.d, 2'097'150);
}

TEST(GfxMatrix, ProjectQuadStartsFromTheTopmostCorner) {
  // A half turn about the origin: corner 2 (width − 1, height − 1) ends up topmost.
  const ZvGfxMatrix7 half_turn{-1, 0, 0, -1, 0, 0, 1};
  ZvGfxQuad quad{};
  Zv_GFX_ProjectQuad(&quad, &half_turn, 50, 40, 10, 20);
  // The rotation is the number of the corner that became the first point. A user of the quad needs
  // it to match the other corners, since point i is corner (rotation + i) modulo 4.
  EXPECT_EQ(quad.rotation, 2);
  EXPECT_EQ(quad.points[0][0], (50 - 9) * 16);
  EXPECT_EQ(quad.points[0][1], (40 - 19) * 16);
  // Then corners 3, 0 and 1 in turn; corner 0 is never mapped.
  EXPECT_EQ(quad.points[2][0], 50 * 16);
  EXPECT_EQ(quad.points[2][1], 40 * 16);
}

TEST(GfxSubmit, TriangleAndKind2RecordsCarryTheirFields) {
  Recorder accel;
  const ZvGfxTriangle triangle{1, 2, 3, 4, 5, 6, 0xFF};
  const ZvGfxRect clip{1, 2, 3, 4};
  ASSERT_EQ(zv::gfx::fill_triangle(accel, 1, 7, 8, &triangle, &clip, 1), 1);
  const auto t = as<ZvGfxTriangleCommand>(accel.commands(1, 40).at(0));
  EXPECT_EQ(t.kind, 6u);
  // Just three bits of the edge mask have a side to describe, so 0xFF is sent as 7.
  EXPECT_EQ(t.edges, 7);
  EXPECT_EQ(t.v[2][1], 96);
  const uint32_t source[4] = {11, 12, 13, 14};
  const uint32_t first = 21, second = 22;
  for (const uint32_t mode : {0u, 1u}) {
    ASSERT_EQ(zv::gfx::submit_kind2(accel, 1, mode, 9, source, &first, &second, &clip), 1);
    // Takes the last match because both passes of the loop add to the same queue, and the first
    // pass's record is still in it.
    const auto k = as<ZvGfxKind2Command>(accel.commands(1, 88).back());
    EXPECT_EQ(k.kind, 2u);
    EXPECT_EQ(k.display_width, 348);
    EXPECT_EQ(k.display_height, 250);
    EXPECT_EQ(k.source[1], 12u);
    // The fourth source word is sent in mode 1 and replaced by 0 in mode 0; the first value and
    // the option go out in both modes.
    EXPECT_EQ(k.source[3], mode == 1 ? 14u : 0u);
    EXPECT_EQ(k.first_value, 21u);
    EXPECT_EQ(k.five, 5u);
    EXPECT_EQ(k.option, 9);
  }
}

TEST(GfxSurface, DrawableUnlessItsFormatIsOneOfTheReservedOnes) {
  for (const auto& [format, drawable] : std::vector<std::pair<uint32_t, bool>>{
           {16, false}, {144, false}, {161, false}, {0x40, true}, {6, true}}) {
    Recorder accel;
    accel.info_format = format;
    EXPECT_EQ(zv::gfx::surface_is_drawable(accel, 3), drawable) << format;
  }
  Recorder failing;
  // A failed query has to count as not drawable, since the format read along with it means
  // nothing.
  failing.info_status = kzv_error;
  EXPECT_FALSE(zv::gfx::surface_is_drawable(failing, 3));
}

}  // namespace
