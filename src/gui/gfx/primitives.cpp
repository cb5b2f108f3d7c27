/*
 * Turns lines, triangles, rectangles, circles and arcs into accelerator command records with
 * coordinates in sixteenths of a pixel, and also blends gradient colours and transforms or
 * projects points. Opaque shapes go straight to the caller's queue; translucent rectangles, arcs
 * and fan-drawn circles pass through a Target, which collects them on an intermediate surface and
 * copies that over at the end. Circle fans and arcs are written into a buffer the caller lends,
 * through a Batch that sends it whenever it fills. The order matters: Target::setup() comes before
 * any point is converted, each next() is followed by commit(), and the last flush() comes before
 * Target::finish(). The C entry points that draw only forward to the zv::gfx functions with a stub
 * accelerator.
 */
#include "gui/gfx/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/sys/assert.h"
#include "base/sys/debug_log.h"

namespace zv::gfx {

namespace {

constexpr uint32_t log_module = 2;
constexpr float degrees_to_radians = 0.017453333f;
constexpr uint32_t surface_alignment = 64;
constexpr uint32_t surface_format = 6;
constexpr int32_t queue_full = -5;

uint8_t alpha_of(uint32_t colour) { return static_cast<uint8_t>(colour & 0xFF); }

// The matrix is applied first and the translation is added afterwards, unturned. With a = 0, b =
// -1, c = 1, d = 0 and a translation of (10, 10), the point (2, 3) becomes (7, 12). A null matrix
// leaves just the translation.
ZvGfxPointF map(ZvGfxPointF p, const ZvGfxMatrix* m, float tx, float ty) {
  if (m == nullptr) return ZvGfxPointF{p.x + tx, p.y + ty};
  return ZvGfxPointF{m->a * p.x + m->b * p.y + tx, m->c * p.x + m->d * p.y + ty};
}

void log_zero(const char* function) { ASSERT_Log(log_module, 0, __FILE__, __LINE__, function, "0"); }

// The queue submission rule: a full queue may be retried once when the caller's callback
// says so.
int32_t submit(host::GfxAccel& accel, int32_t queue, const void* records, uint32_t count,
               uint32_t bytes, ZvGfxRetry retry, void* user_data) {
  int32_t status = accel.add(queue, records, count, bytes);
  // The callback runs for status 1 as well, but its answer counts only for a full queue: 0 then
  // leads to one more add, whose result is final even if the queue is still full.
  if (retry != nullptr && (status == 1 || status == queue_full)) {
    if (retry(user_data) == 0 && status == queue_full) {
      status = accel.add(queue, records, count, bytes);
    }
  }
  return status;
}

// Where a primitive's commands go: the caller's queue, or an intermediate surface that is
// copied onto it at the end (translucency).
class Target {
 public:
  // Members are initialised in declaration order, so `clip` can copy m_caller_clip only because
  // the private members are declared above the public ones. Until setup() succeeds, commands go to
  // the caller's queue with the caller's clip, and mode is bit 1 of the flags.
  Target(host::GfxAccel& accel, int32_t queue, const ZvGfxRect* clip, uint32_t flags)
      : m_accel(accel),
        m_caller_queue(queue),
        m_caller_clip(clip != nullptr ? *clip : default_rect),
        m_caller_gave_clip(clip != nullptr),
        m_flags(flags),
        queue(queue),
        clip(m_caller_clip),
        mode((flags >> 1) & 1u) {}

  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // A positive m_surface is the single sign that drawing is redirected; local(), abandon() and
  // finish() all depend on it.
  bool intermediate() const { return m_surface > 0; }
  bool has_clip() const { return m_caller_gave_clip || intermediate(); }

  // Tries to draw into an intermediate surface covering the shape's rectangle as mapped.
  void setup(float x, float y, float width, float height, const ZvGfxMatrix* matrix, float tx,
             float ty) {
    // The queue is created first and destroyed again if the surface cannot be had. Either failure
    // leaves the Target as constructed, so the shape is still drawn, directly onto the caller's
    // queue.
    const int32_t new_queue = m_accel.create_queue(1, 0);
    if (new_queue <= 0) {
      ASSERT_Log(log_module, 0, __FILE__, __LINE__, "_setupTransparentPrimitive", "0");
      sys::raw_print("_setupTransparentPrimitive: failed to allocate intermediate cmd q\r\n");
      return;
    }
    // The shape's corner is rounded to a whole pixel before mapping: 10.4 becomes 10 and 10.6
    // becomes 11.
    const float left = static_cast<float>(static_cast<int32_t>(x + 0.5f));
    const float top = static_cast<float>(static_cast<int32_t>(y + 0.5f));
    const ZvGfxPointF corners[4] = {map({left, top}, matrix, tx, ty),
                                    map({left, top + height}, matrix, tx, ty),
                                    map({left + width, top + height}, matrix, tx, ty),
                                    map({left + width, top}, matrix, tx, ty)};
    // A matrix may turn or mirror the shape, so any of the four corners can be the extreme one;
    // the surface has to span them all.
    float min_x = corners[0].x, max_x = corners[0].x, min_y = corners[0].y, max_y = corners[0].y;
    for (const ZvGfxPointF& corner : corners) {
      min_x = std::min(min_x, corner.x);
      max_x = std::max(max_x, corner.x);
      min_y = std::min(min_y, corner.y);
      max_y = std::max(max_y, corner.y);
    }
    // The extent is cut to whole pixels and one is added, so an extent of 20 gives 21. The
    // accelerator's minimum size, when it can be read, may raise that further.
    uint32_t surface_width = static_cast<uint32_t>(max_x - min_x) + 1;
    uint32_t surface_height = static_cast<uint32_t>(max_y - min_y) + 1;
    uint32_t min_width = 0, second = 0, min_height = 0, fourth = 0;
    if (m_accel.surface_limits(&min_width, &second, &min_height, &fourth) == kzv_ok) {
      surface_width = std::max(surface_width, min_width);
      surface_height = std::max(surface_height, min_height);
    }
    // The surface is one pixel larger each way than the area drawn into. For an extent of 20 with
    // no larger minimum, the surface is 22 wide, the clear and the final copy cover 22, and the
    // drawing clip covers 21.
    const int32_t surface = m_accel.create_surface(surface_width + 1, surface_height + 1,
                                                   surface_alignment, surface_format);
    if (surface <= 0) {
      ASSERT_Log(log_module, 0, __FILE__, __LINE__, "_setupTransparentPrimitive", "0");
      sys::raw_print("_setupTransparentPrimitive: failed to allocate intermediate surface\r\n");
      ZV_VERIFY(m_accel.destroy_queue(new_queue) == kzv_ok);
      return;
    }
    // State changes only from here on, when both the queue and the surface exist, so
    // intermediate() cannot be true with one of them lacking.
    m_surface = surface;
    m_width = surface_width;
    m_height = surface_height;
    origin_x = min_x;
    origin_y = min_y;
    queue = new_queue;
    const ZvGfxRect whole{0, 0, static_cast<uint16_t>(surface_width + 1),
                          static_cast<uint16_t>(surface_height + 1)};
    (void)clear_rect(m_accel, new_queue, 0, &whole, &whole, 1);
    // This replaces the mode taken from the caller's flags; finish() puts the caller's two flag
    // bits on the copy instead.
    mode = 3;
    clip = ZvGfxRect{0, 0, static_cast<uint16_t>(surface_width),
                     static_cast<uint16_t>(surface_height)};
  }

  // A point as the commands carry it: in surface coordinates while drawing into one.
  ZvGfxPointF local(ZvGfxPointF p) const {
    // With an origin of (100, 40), the mapped point (105.5, 40) is carried as (5.5, 0). After a
    // failed setup() the point is left alone.
    return intermediate() ? ZvGfxPointF{p.x - origin_x, p.y - origin_y} : p;
  }

  int32_t add(const void* records, uint32_t count, uint32_t bytes, ZvGfxRetry retry,
              void* user_data) {
    return submit(m_accel, queue, records, count, bytes, retry, user_data);
  }

  // A failed add while drawing into an intermediate surface gives it back.
  void abandon() {
    // Safe to call twice, since destroy_surface() clears m_surface. Clip, mode and origin keep
    // their surface values, so nothing more may be drawn with this Target afterwards; the callers
    // return at once.
    if (!intermediate()) return;
    ZV_VERIFY(m_accel.destroy_queue(queue) == kzv_ok);
    destroy_surface();
    queue = m_caller_queue;
  }

  // Renders the intermediate surface and copies it onto the caller's queue.
  int32_t finish(int32_t status) {
    // Without a surface the commands are already on the caller's queue, and the given status is
    // simply passed through.
    if (!intermediate()) return status;
    const int32_t rendered = m_accel.render(queue, m_surface, nullptr, nullptr);
    if (rendered <= 0) {
      ASSERT_Log(log_module, 0, __FILE__, __LINE__, "_finishTransparentPrimitive", "0");
      sys::raw_print("_finishTransparentPrimitive: failed to render to intermediate surface\r\n");
      abandon();
      // Only a positive render result is success. A result of 0 is turned into -2 so that callers
      // testing for a negative status see the failure.
      return rendered == 0 ? -2 : rendered;
    }
    // The intermediate queue is done with once it has been rendered, but the surface has to last
    // until the copy command naming it has been added.
    ZV_VERIFY(m_accel.destroy_queue(queue) == kzv_ok);
    queue = m_caller_queue;
    ZvGfxCopyCommand copy{};
    copy.kind = 1;
    copy.clip = m_caller_clip;
    copy.destination = ZvGfxRect{static_cast<int16_t>(origin_x), static_cast<int16_t>(origin_y),
                                 static_cast<uint16_t>(m_width + 1),
                                 static_cast<uint16_t>(m_height + 1)};
    copy.surface = m_surface;
    copy.opaque = (m_flags & 1u) == 0 ? 1u : 0u;
    copy.five = 5;
    copy.option_bit1 = static_cast<uint8_t>((m_flags >> 1) & 1u);
    // The copy's own result replaces the status passed in. It is added directly, without the
    // caller's retry callback.
    const int32_t added = m_accel.add(m_caller_queue, &copy, 1, sizeof copy);
    destroy_surface();
    return added;
  }

 private:
  void destroy_surface() {
    const int32_t destroyed = m_accel.destroy_surface(m_surface);
    // Both 0 and -6 are accepted here; any other result fails the check. Clearing m_surface
    // afterwards makes intermediate() false, which keeps the surface from being given back twice.
    ZV_VERIFY(destroyed == 0 || destroyed == -6);
    m_surface = 0;
  }

  host::GfxAccel& m_accel;
  const int32_t m_caller_queue;
  const ZvGfxRect m_caller_clip;
  const bool m_caller_gave_clip;
  const uint32_t m_flags;
  int32_t m_surface = 0;
  uint32_t m_width = 0;
  uint32_t m_height = 0;

 public:
  int32_t queue;
  ZvGfxRect clip;
  uint32_t mode;
  float origin_x = 0;
  float origin_y = 0;
};

void put_point(int16_t out[2], ZvGfxPointF p) {
  out[0] = to_fixed(p.x);
  out[1] = to_fixed(p.y);
}

// Written in place (into a batch slot): a record built elsewhere and copied in stalls on
// the store that made it.
void write_triangle(ZvGfxTriangleCommand& command, const Target& target, uint32_t colour_a,
                    uint32_t colour_b, const ZvGfxPointF (&v)[3], uint8_t edges) {
  command.kind = 6;
  command.clip = target.clip;
  command.colour_a = colour_a;
  command.colour_b = colour_b;
  command.mode = target.mode;
  for (int i = 0; i < 3; ++i) put_point(command.v[i], target.local(v[i]));
  command.edges = edges;
  command.unused[0] = command.unused[1] = command.unused[2] = 0;
}

ZvGfxTriangleCommand triangle_command(const Target& target, uint32_t colour_a, uint32_t colour_b,
                                      const ZvGfxPointF (&v)[3], uint8_t edges) {
  ZvGfxTriangleCommand command{};
  write_triangle(command, target, colour_a, colour_b, v, edges);
  return command;
}

// Whether an edge runs neither horizontally nor vertically, as the commands carry it.
bool diagonal(ZvGfxPointF p, ZvGfxPointF q) {
  // Comparing in sixteenths keeps float noise from making an edge count as slanted: 10.0 and 10.01
  // both become 160.
  return to_fixed(p.x) != to_fixed(q.x) && to_fixed(p.y) != to_fixed(q.y);
}

// A batch of triangle or line commands in the caller's buffer.
template <class Command>
class Batch {
 public:
  // The buffer stays the caller's and must hold `capacity` commands. Capacity must be at least 1,
  // because next() hands out a slot before any check; fill_circle() and draw_arc() turn away a
  // capacity of 0 beforehand.
  Batch(Target& target, void* buffer, uint32_t capacity, ZvGfxRetry retry, void* user_data)
      : m_target(target),
        m_commands(static_cast<Command*>(buffer)),
        m_capacity(capacity),
        m_retry(retry),
        m_user_data(user_data) {}

  // The slot the next command is written into; commit() counts it.
  Command& next() { return m_commands[m_count]; }
  // Counts the command written into next(); flushes at capacity. False when the flush failed
  // (`status` holds it).
  bool commit() {
    // With a capacity of 3, the first two commits only count; the third sends all three commands,
    // and next() starts again at slot 0.
    ++m_count;
    if (m_count < m_capacity) return true;
    return flush();
  }

  bool flush() {
    // Nothing pending is success and leaves `status` from the previous add, so a final flush
    // straight after a full batch sends no empty request.
    if (m_count == 0) return true;
    status = m_target.add(m_commands, m_count, m_count * static_cast<uint32_t>(sizeof(Command)),
                          m_retry, m_user_data);
    m_count = 0;
    // Zero and positive results both count as success. On failure the surface is given back here,
    // so callers only have to return `status` and must not call finish().
    if (status < 0) {
      m_target.abandon();
      return false;
    }
    return true;
  }

  int32_t status = 0;

 private:
  Target& m_target;
  Command* m_commands;
  uint32_t m_capacity;
  uint32_t m_count = 0;
  ZvGfxRetry m_retry;
  void* m_user_data;
};

// Smaller y is higher, and of two points at the same height the left one wins. Equal points are
// not above each other, so they cause no swap.
bool above(ZvGfxPointF p, ZvGfxPointF q) { return p.y < q.y || (p.y == q.y && p.x < q.x); }

// Bits b and c of the edge flags change places.
uint8_t swap_bits(uint8_t flags, int b, int c) {
  // x is 1 only when the two bits differ, and then both are flipped. Swapping bits 0 and 2 turns 4
  // into 1, while 5 stays 5.
  const uint8_t x = static_cast<uint8_t>(((flags >> b) ^ (flags >> c)) & 1u);
  return static_cast<uint8_t>(flags ^ (x << b | x << c));
}

// A point of the fan: where it lies (the caller's coordinates, as mapped) and its command
// coordinates, converted once however many triangles share it.
struct FanVertex {
  ZvGfxPointF p;
  int16_t fixed[2];
};

FanVertex fan_vertex(const Target& target, ZvGfxPointF p) {
  FanVertex v{p, {}};
  put_point(v.fixed, target.local(p));
  return v;
}

// The circle's triangles: ordered from the topmost vertex, edge flags moving with their edges.
class FanWriter {
 public:
  FanWriter(Target& target, Batch<ZvGfxTriangleCommand>& batch, uint32_t colour,
            uint16_t* counter)
      : m_target(target), m_batch(batch), m_colour(colour), m_counter(counter) {}

  // Edge bit 0 belongs to the edge v0-v1, bit 1 to v1-v2 and bit 2 to v2-v0. Swapping two vertices
  // keeps the edge between them and exchanges the other two, hence a different bit pair after each
  // swap. A circle segment passed as (previous, centre, rim) with flags 4 whose centre is topmost
  // becomes (centre, previous, rim) with flags 2, still marking the rim edge.
  bool add(const FanVertex& v0, const FanVertex& v1, const FanVertex& v2, uint8_t edges) {
    const FanVertex* t0 = &v0;
    const FanVertex* t1 = &v1;
    const FanVertex* t2 = &v2;
    if (above(t1->p, t0->p)) {
      std::swap(t0, t1);
      edges = swap_bits(edges, 1, 2);
    }
    if (above(t2->p, t0->p)) {
      std::swap(t0, t2);
      edges = swap_bits(edges, 0, 1);
    }
    // A positive cross product means the vertices run clockwise on a screen whose y grows
    // downwards; swapping the last two makes them counter-clockwise. For (0,0), (10,10), (0,10) it
    // is 0 * 10 - 10 * (-10) = 100, so (0,10) moves to second place. A triangle without area stays
    // as it is.
    if ((t2->p.y - t1->p.y) * (t1->p.x - t0->p.x) - (t1->p.y - t0->p.y) * (t2->p.x - t1->p.x) >
        0) {
      std::swap(t1, t2);
      edges = swap_bits(edges, 0, 2);
    }
    // The slot may still hold an earlier command or whatever the caller's buffer contained, so
    // every field is written, the unused bytes too.
    ZvGfxTriangleCommand& command = m_batch.next();
    command.kind = 6;
    command.clip = m_target.clip;
    command.colour_a = m_colour;
    command.colour_b = 0;
    command.mode = m_target.mode;
    std::memcpy(command.v[0], t0->fixed, sizeof t0->fixed);
    std::memcpy(command.v[1], t1->fixed, sizeof t1->fixed);
    std::memcpy(command.v[2], t2->fixed, sizeof t2->fixed);
    command.edges = edges;
    command.unused[0] = command.unused[1] = command.unused[2] = 0;
    // The counter goes up only after a successful commit, so the triangle whose flush failed is
    // not counted.
    if (!m_batch.commit()) return false;
    if (m_counter != nullptr) ++*m_counter;
    return true;
  }

 private:
  Target& m_target;
  Batch<ZvGfxTriangleCommand>& m_batch;
  uint32_t m_colour;
  uint16_t* m_counter;
};

// The limits are inclusive. Region bits are 1 left, 2 right, 4 above and 8 below, and a point
// beyond a corner has two of them: with left and top at 0, (-3, -2) gives 5.
struct ClipBounds {
  float left, right, top, bottom;
  uint32_t outcode(ZvGfxPointF p) const {
    uint32_t code = 0;
    if (p.x < left) code |= 1;
    if (p.x > right) code |= 2;
    if (p.y < top) code |= 4;
    if (p.y > bottom) code |= 8;
    return code;
  }
  bool inside(ZvGfxPointF p) const { return outcode(p) == 0; }
};

// The next corner of the clip rectangle from a region, turning clockwise or not.
std::pair<ZvGfxPointF, uint32_t> next_corner(const ClipBounds& b, uint32_t code, bool clockwise) {
  const ZvGfxPointF lt{b.left, b.top}, rt{b.right, b.top}, lb{b.left, b.bottom},
      rb{b.right, b.bottom};
  switch (code) {
    case 1: return clockwise ? std::pair{lt, 4u} : std::pair{lb, 8u};
    case 2: return clockwise ? std::pair{rb, 8u} : std::pair{rt, 4u};
    case 4: return clockwise ? std::pair{rt, 2u} : std::pair{lt, 1u};
    case 8: return clockwise ? std::pair{lb, 1u} : std::pair{rb, 2u};
    case 5: return clockwise ? std::pair{rt, 2u} : std::pair{lb, 8u};
    case 6: return clockwise ? std::pair{rb, 8u} : std::pair{lt, 1u};
    case 9: return clockwise ? std::pair{lt, 4u} : std::pair{rb, 2u};
    default: return clockwise ? std::pair{lb, 1u} : std::pair{rt, 4u};  // 10
  }
}

}  // namespace

// One pixel is 16 units and the fraction is cut off, so 10.5 becomes 168. The small addition
// before the cut keeps a value just under a step from falling to the one below: 0.9999 gives 16,
// not 15. The result fits 16 bits from -2048 to just under 2048 pixels.
int16_t to_fixed(float value) {
  return static_cast<int16_t>(static_cast<int32_t>(value * 16.0f + 0.03125f));
}

// A buffer too small for one command gives 0, which callers must reject before making a Batch. No
// batch exceeds 255 commands, however large the buffer.
uint32_t batch_capacity(uint32_t buffer_bytes, uint32_t command_size) {
  return std::min<uint32_t>(buffer_bytes / command_size, 255);
}

int32_t draw_line(host::GfxAccel& accel, int32_t queue, uint32_t colour_a, uint32_t colour_b,
                  float x0, float y0, float x1, float y1, const ZvGfxMatrix* matrix, float tx,
                  float ty, const ZvGfxRect* clip, float width, uint32_t flags, uint32_t end_a,
                  uint32_t end_b, uint16_t* counter, ZvGfxRetry retry, void* user_data) {
  ZvGfxLineCommand command{};
  command.kind = 5;
  command.clip = clip != nullptr ? *clip : default_rect;
  command.colour_a = colour_a;
  command.colour_b = colour_b;
  command.mode = (flags >> 1) & 1u;
  command.end_a = end_a;
  command.end_b = end_b;
  // Only the end points go through the matrix; the width is sent as given, so a scaling matrix
  // does not thicken the line.
  put_point(command.start, map({x0, y0}, matrix, tx, ty));
  put_point(command.end, map({x1, y1}, matrix, tx, ty));
  // A width of one pixel is drawn as half a pixel each side of the line.
  command.width = width == 1.0f ? 8 : static_cast<uint16_t>(static_cast<int32_t>(width * 16.0f));
  // Counted before submission, so a line the queue refuses is counted as well.
  if (counter != nullptr) ++*counter;
  return submit(accel, queue, &command, 1, sizeof command, retry, user_data);
}

int32_t fill_triangle(host::GfxAccel& accel, int32_t queue, uint32_t colour_a, uint32_t colour_b,
                      const ZvGfxTriangle* triangle, const ZvGfxRect* clip, uint32_t mode) {
  ZV_VERIFY(triangle != nullptr);
  Target target(accel, queue, clip, 0);
  // The caller's mode goes into the command unchanged; the flags of 0 above are just a
  // placeholder. Vertices are sent in the caller's order, without the sorting that the circle fan
  // does.
  target.mode = mode;
  const ZvGfxPointF v[3] = {{triangle->x0, triangle->y0},
                            {triangle->x1, triangle->y1},
                            {triangle->x2, triangle->y2}};
  const ZvGfxTriangleCommand command =
      triangle_command(target, colour_a, colour_b, v, triangle->edges & 7u);
  return accel.add(queue, &command, 1, sizeof command);
}

int32_t submit_kind2(host::GfxAccel& accel, int32_t queue, uint32_t mode, uint8_t option,
                     const uint32_t* source, const uint32_t* first_value,
                     const uint32_t* second_value, const ZvGfxRect* clip) {
  // All pointers are required here, the clip included: there is no default rectangle as in the
  // other primitives.
  ZV_VERIFY(source != nullptr && first_value != nullptr && second_value != nullptr &&
            clip != nullptr);
  ZvGfxKind2Command command{};
  command.kind = 2;
  command.display_width = 348;
  command.display_height = 250;
  command.clip = *clip;
  command.mode = mode;
  command.source[0] = source[0];
  command.source[1] = source[1];
  // The last two source words are read only in mode 1, so other modes may pass an array of two;
  // the fields then stay 0.
  if (mode == 1) {
    command.source[2] = source[2];
    command.source[3] = source[3];
  }
  command.first_value = *first_value;
  command.second_value = *second_value;
  command.one = 1;
  command.five = 5;
  command.option = option;
  return accel.add(queue, &command, 1, sizeof command);
}

int32_t fill_rect(host::GfxAccel& accel, int32_t queue, int32_t width, int32_t height, float x,
                  float y, const ZvGfxMatrix* matrix, float tx, float ty, uint32_t colour,
                  const ZvGfxRect* clip, uint32_t flags, uint16_t* counter) {
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  Target target(accel, queue, clip, flags);
  // Only a colour with alpha below 255 needs the surface. The triangles and the copy then go
  // through different queues, but the code below is the same for both cases.
  if (alpha_of(colour) != 255) target.setup(x, y, w, h, matrix, tx, ty);
  const ZvGfxPointF p[4] = {map({x, y}, matrix, tx, ty), map({x, y + h}, matrix, tx, ty),
                            map({x + w, y + h}, matrix, tx, ty), map({x + w, y}, matrix, tx, ty)};
  // The corners are listed counter-clockwise on the screen. Starting from the topmost, leftmost on
  // a tie, keeps that cyclic order while giving the first triangle its required top vertex, even
  // under a rotating matrix.
  int top = 0;
  for (int i = 1; i < 4; ++i) {
    if (above(p[i], p[top])) top = i;
  }
  const ZvGfxPointF q0 = p[top], q1 = p[(top + 1) % 4], q2 = p[(top + 2) % 4],
                    q3 = p[(top + 3) % 4];
  ZvGfxTriangleCommand triangles[2];
  {
    // Only slanted outer edges are flagged. The diagonal q1-q3 shared by both triangles would be
    // bit 1 here and is left unset; an upright rectangle gets 0 for both triangles.
    const uint8_t edges = static_cast<uint8_t>((diagonal(q0, q1) ? 1u : 0u) |
                                               (diagonal(q3, q0) ? 4u : 0u));
    const ZvGfxPointF v[3] = {q0, q1, q3};
    triangles[0] = triangle_command(target, colour, colour, v, edges);
  }
  // The second triangle also has to begin with its higher vertex, which is q1 or q3, and the flags
  // move with the edges. For an upright 20 by 10 rectangle at (0,0), q1 is (0,10) and q3 is
  // (20,0), so the other branch sends (20,0), (0,10), (20,10).
  if (q3.y >= q1.y) {
    const uint8_t edges = static_cast<uint8_t>((diagonal(q1, q2) ? 1u : 0u) |
                                               (diagonal(q2, q3) ? 2u : 0u));
    const ZvGfxPointF v[3] = {q1, q2, q3};
    triangles[1] = triangle_command(target, colour, colour, v, edges);
  } else {
    const uint8_t edges = static_cast<uint8_t>((diagonal(q1, q2) ? 2u : 0u) |
                                               (diagonal(q2, q3) ? 4u : 0u));
    const ZvGfxPointF v[3] = {q3, q1, q2};
    triangles[1] = triangle_command(target, colour, colour, v, edges);
  }
  for (const ZvGfxTriangleCommand& triangle : triangles) {
    // Triangles are added one at a time without a retry. Any failure is reported as -1, not as the
    // add's status, and the first triangle may already be on the queue by then.
    if (target.add(&triangle, 1, sizeof triangle, nullptr, nullptr) < 0) {
      log_zero("Zv_GFX_FillRect");
      target.abandon();
      return -1;
    }
    if (counter != nullptr) ++*counter;
  }
  return target.finish(0);
}

int32_t fill_circle(host::GfxAccel& accel, int32_t queue, float cx, float cy, uint32_t radius,
                    const ZvGfxMatrix* matrix, float tx, float ty, uint32_t colour,
                    const ZvGfxRect* clip, uint32_t flags, uint16_t* counter, void* batch,
                    uint32_t batch_bytes, ZvGfxRetry retry, void* user_data) {
  const uint32_t capacity = batch_capacity(batch_bytes, sizeof(ZvGfxTriangleCommand));
  // Checked before the dot shortcut below, so even a small circle that needs no batch fails with
  // -1 when no usable buffer is given.
  if (capacity == 0 || batch == nullptr) return -1;
  const auto fradius = static_cast<float>(radius);
  uint32_t r = radius;
  if (matrix != nullptr) {
    const float ax = matrix->a * fradius, cx_ = matrix->c * fradius;
    // The radius as scaled along the mapped x axis: with a = 3, c = 4 and a radius of 10 it is 50.
    // It only steers the number of segments; the points themselves are mapped from the unscaled
    // radius.
    r = static_cast<uint32_t>(std::sqrt(ax * ax + cx_ * cx_));
  }
  // Without a matrix this covers radii up to 256. The dot is a line of no length whose width is
  // the diameter, and a translucent one sets flag bit 1 instead of using a surface.
  if (2 * r <= 512 && matrix == nullptr) {
    // Small untransformed circles are one round dot.
    const uint32_t dot_flags = alpha_of(colour) != 255 ? (flags | 2u) : flags;
    return draw_line(accel, queue, colour, colour, cx, cy, cx, cy, nullptr, tx, ty, clip,
                     static_cast<float>(2 * r), dot_flags, 2, 2, counter, retry, user_data);
  }
  // Between 16 and 64 segments: a scaled radius of 5 gets 16, one of 50 gets 50. Untransformed
  // circles that reach this point have a radius above 256 and so get 64.
  const uint32_t n = std::clamp<uint32_t>(r, 16, 64);
  Target target(accel, queue, clip, flags);
  if (alpha_of(colour) != 255) {
    target.setup(cx - fradius, cy - fradius, 2 * fradius, 2 * fradius, matrix, tx, ty);
  }
  Batch<ZvGfxTriangleCommand> triangles(target, batch, capacity, retry, user_data);
  FanWriter fan(target, triangles, colour, counter);

  // The constant is a hair over two pi, so the last rim point comes back to the first, within
  // rounding, and closes the fan. Sine and cosine are computed once, and each later point is the
  // previous offset turned by this step.
  const float step = 6.2832f / static_cast<float>(n);
  const float cos_step = std::cos(step), sin_step = std::sin(step);
  const FanVertex centre = fan_vertex(target, map({cx, cy}, matrix, tx, ty));
  FanVertex previous = fan_vertex(target, map({cx + fradius, cy}, matrix, tx, ty));
  float dx = fradius * cos_step, dy = fradius * sin_step;

  // Software clipping applies when there is a rectangle and the centre lies within it.
  const ZvGfxRect& c = target.clip;
  // Clipping compares points as the commands carry them (surface coordinates in a surface).
  const ClipBounds bounds{static_cast<float>(c.x), static_cast<float>(c.x + c.w - 1),
                          static_cast<float>(c.y), static_cast<float>(c.y + c.h - 1)};
  // The centre must lie inside because each clipped piece is a triangle from the centre to the
  // boundary. Otherwise the whole fan is sent and only the clip in the commands applies. A surface
  // always counts as having a clip, its own area.
  const bool clipping = target.has_clip() && bounds.inside(target.local(centre.p));
  auto code_of = [&](const FanVertex& v) { return bounds.outcode(target.local(v.p)); };
  // Corners are in command coordinates; turn them back for the writer.
  auto corner_vertex = [&](ZvGfxPointF p) {
    return fan_vertex(target, target.intermediate()
                                  ? ZvGfxPointF{p.x + target.origin_x, p.y + target.origin_y}
                                  : p);
  };
  // Remembers whether the walk starts outside, in which case the first entry has no matching exit
  // yet and must wait until the loop is over.
  const bool first_outside = clipping && code_of(previous) != 0;
  bool any_inside = !first_outside;
  bool have_exit = false, have_first_entry = false, clockwise = true;
  FanVertex exit{}, first_entry{};
  uint32_t exit_code = 0, first_entry_code = 0;

  // Covers the area between leaving and re-entering the rectangle by going from corner to corner
  // until the current side is one the target also lies beyond. Leaving on the right (2) and
  // returning on the left (1) clockwise visits the right bottom and left bottom corners, giving
  // three triangles. Their flags are 0, as none has a piece of the rim. The guard bounds the walk
  // at eight corners.
  auto fill_gap = [&](const FanVertex& from, uint32_t from_code, const FanVertex& to,
                      uint32_t to_code) -> bool {
    FanVertex p = from;
    uint32_t code = from_code;
    for (int guard = 0; guard < 8 && (code & to_code) == 0; ++guard) {
      const auto [corner, corner_code] = next_corner(bounds, code, clockwise);
      const FanVertex corner_point = corner_vertex(corner);
      if (!fan.add(p, centre, corner_point, 0)) return false;
      p = corner_point;
      code = corner_code;
    }
    return fan.add(p, centre, to, 0);
  };

  for (uint32_t i = 0; i < n; ++i) {
    const FanVertex rim = fan_vertex(target, map({cx + dx, cy + dy}, matrix, tx, ty));
    // The old dx is still needed for the new dy, so the new value waits in next_dx.
    const float next_dx = dx * cos_step - dy * sin_step;
    dy = dx * sin_step + dy * cos_step;
    dx = next_dx;
    if (!clipping) {
      // Flag 4 marks the edge from rim back to previous, the only one on the circle's outline; the
      // two spokes are shared with neighbouring triangles.
      if (!fan.add(previous, centre, rim, 4)) return triangles.status;
      previous = rim;
      continue;
    }
    const uint32_t previous_code = code_of(previous), rim_code = code_of(rim);
    // The turning direction comes from the mapped points, since a mirroring matrix reverses it.
    // From (1,0) round (0,0) to (0,1) the test is -1 <= 0, which is clockwise with y pointing
    // down.
    clockwise = (centre.p.x - previous.p.x) * (rim.p.y - centre.p.y) <=
                (centre.p.y - previous.p.y) * (rim.p.x - centre.p.x);
    if (rim_code == 0) any_inside = true;
    // A segment with both ends outside is dropped; the gap triangles cover its share. One that
    // crosses the boundary is sent whole, so the gap starts and ends at the outside points.
    if (previous_code == 0 || rim_code == 0) {
      if (!fan.add(previous, centre, rim, 4)) return triangles.status;
    }
    if (previous_code == 0 && rim_code != 0) {
      exit = rim;
      exit_code = rim_code;
      have_exit = true;
    } else if (previous_code != 0 && rim_code == 0) {
      // Back inside: a known exit can be joined to this entry right away. Without one the circle
      // began outside, and the entry is kept so that the last exit can be joined to it after the
      // loop.
      if (have_exit) {
        if (!fill_gap(exit, exit_code, previous, previous_code)) return triangles.status;
        have_exit = false;
      } else if (!have_first_entry) {
        first_entry = previous;
        first_entry_code = previous_code;
        have_first_entry = true;
      }
    }
    previous = rim;
  }
  // Joins the last exit to the first entry across the starting point. For a circle that starts
  // outside, enters at segment 5 and leaves at 20, this fills the stretch from 20 round to 5. An
  // entry without a later exit is logged and drawing goes on.
  if (clipping && have_first_entry) {
    if (have_exit) {
      if (!fill_gap(exit, exit_code, first_entry, first_entry_code)) return triangles.status;
    } else {
      ASSERT_Log(log_module, 0, __FILE__, __LINE__, "Zv_GFX_FillCircle",
                 "clipped_edge_point_valid");
    }
  }
  if (clipping && !any_inside) {
    // The circle covers the whole rectangle.
    const FanVertex lt = corner_vertex({bounds.left, bounds.top}),
                    rt = corner_vertex({bounds.right, bounds.top}),
                    lb = corner_vertex({bounds.left, bounds.bottom}),
                    rb = corner_vertex({bounds.right, bounds.bottom});
    // Two triangles sharing the diagonal from right top to left bottom. Vertex order does not
    // matter here, because add() sorts it.
    if (!fan.add(lt, rt, lb, 0) || !fan.add(rb, rt, lb, 0)) return triangles.status;
  }
  // Commands still in the buffer must reach the queue before finish() renders it, or they would be
  // absent from the surface.
  if (!triangles.flush()) return triangles.status;
  return target.finish(triangles.status);
}

namespace {

// Index 0 is the highest byte and index 3 the alpha in the lowest.
uint32_t byte_of(uint32_t colour, int index) { return (colour >> (24 - 8 * index)) & 0xFF; }

// Colours 0 and 1 are the left and right ends of the top side, 2 and 3 those of the bottom. The
// weights add up to 1, so each byte stays in range: with u = 0.25, v = 0 and top bytes 0 and 200
// the result is 50.
uint32_t bilinear(const ZvGfxPaint& paint, float u, float v) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const float value = static_cast<float>(byte_of(paint.colour[0], i)) * (1 - u) * (1 - v) +
                        static_cast<float>(byte_of(paint.colour[1], i)) * u * (1 - v) +
                        static_cast<float>(byte_of(paint.colour[2], i)) * (1 - u) * v +
                        static_cast<float>(byte_of(paint.colour[3], i)) * u * v;
    out |= static_cast<uint32_t>(std::lround(value)) << (24 - 8 * i);
  }
  return out;
}

// The two-point blend of `a` at `from` and `b` at `to` along one axis.
uint32_t blend_along(float from, float to, float at, uint32_t a, uint32_t b) {
  // With the direction (1, 0) the projection is just `at`, so the same call serves for x and for
  // y.
  return _gradient_select_color_2point(from, to, at, 0, ZvGfxDirection{1, 0}, a, b);
}

}  // namespace

uint32_t four_corner_colour(const ZvGfxPaint& paint, float x, float y) {
  const float x0 = paint.x0, y0 = paint.y0, x1 = paint.x1, y1 = paint.y1;
  const uint32_t* c = paint.colour;
  // Points outside the rectangle take the colour of the nearest place on its border: a corner's
  // colour beyond a corner, a blend along the side otherwise.
  if (x < x0 || x > x1) {
    const uint32_t top = x < x0 ? c[0] : c[1];
    const uint32_t bottom = x < x0 ? c[2] : c[3];
    if (y <= y0) return top;
    if (y >= y1) return bottom;
    return blend_along(y0, y1, y, top, bottom);
  }
  if (y < y0) return blend_along(x0, x1, x, c[0], c[1]);
  if (y > y1) return blend_along(x0, x1, x, c[2], c[3]);
  // Only x0 <= x <= x1 and y0 <= y <= y1 get here, so u and v lie between 0 and 1. A rectangle
  // without width or height uses 0 instead of dividing by zero.
  const float u = x1 != x0 ? (x - x0) / std::fabs(x1 - x0) : 0;
  const float v = y1 != y0 ? (y - y0) / std::fabs(y1 - y0) : 0;
  return bilinear(paint, u, v);
}

int32_t draw_arc(host::GfxAccel& accel, int32_t queue, ZvGfxPosition position, uint32_t width,
                 uint32_t height, uint32_t arc_width, int32_t start_angle, int32_t sweep_angle,
                 const ZvGfxMatrix* matrix, float tx, float ty, const ZvGfxRect* clip,
                 uint32_t flags, ZvGfxPaint* paint, uint16_t* counter, void* batch,
                 uint32_t batch_bytes, ZvGfxRetry retry, void* user_data) {
  // An empty box is success with nothing drawn, tested before the buffer and the paint are looked
  // at.
  if (width == 0 || height == 0) return 0;
  const uint32_t capacity = batch_capacity(batch_bytes, sizeof(ZvGfxLineCommand));
  if (capacity == 0 || batch == nullptr) return -1;
  ZV_VERIFY(paint != nullptr);
  ZvGfxDirection direction{};
  float start_projection = 0, end_projection = 0;
  bool translucent = false;
  switch (paint->kind) {
    case kzv_paint_two_point:
      if (paint->colour[0] == paint->colour[1]) {
        // This changes the caller's paint, which is still solid after the call.
        paint->kind = kzv_paint_solid;
        translucent = alpha_of(paint->colour[0]) != 255;
        break;
      }
      // Both ends are projected onto the line between them, on the same scale the blend uses for
      // its samples. From (0,0) to (100,0) the ends are 0 and 10000, and a sample at x = 25
      // projects to 2500, a quarter of the way. If the two points coincide, everything projects to
      // 0 and gets colour 0.
      direction = ZvGfxDirection{static_cast<int16_t>(paint->x1 - paint->x0),
                                 static_cast<int16_t>(paint->y1 - paint->y0)};
      start_projection = static_cast<float>(paint->x0 * direction.dx + paint->y0 * direction.dy);
      end_projection = static_cast<float>(paint->x1 * direction.dx + paint->y1 * direction.dy);
      translucent = alpha_of(paint->colour[0]) != 255 || alpha_of(paint->colour[1]) != 255;
      break;
    case kzv_paint_four_corner:
      for (const uint32_t colour : paint->colour) translucent |= alpha_of(colour) != 255;
      break;
    case kzv_paint_solid:
      translucent = alpha_of(paint->colour[0]) != 255;
      break;
    default:
      log_zero("Zv_GFX_DrawArc");
      return 0;
  }
  const auto fw = static_cast<float>(width), fh = static_cast<float>(height);
  const float rx = fw / 2, ry = fh / 2;
  const float centre_x = position.x + rx, centre_y = position.y + ry;
  const float sweep = static_cast<float>(sweep_angle) * degrees_to_radians;
  // Half of size times sweep is roughly the arc's length in pixels, so a segment is about a pixel
  // long until the limit of 64. A 100 pixel box swept by 30 degrees gives 52 and then 26 segments.
  // A negative product turns into a huge unsigned number and so gets 64; a zero sweep gets one
  // segment.
  const auto raw_segments = static_cast<int32_t>(static_cast<float>(std::max(width, height)) * sweep);
  uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(raw_segments) / 2, 64);
  if (n == 0) n = 1;

  Target target(accel, queue, clip, flags);
  if (translucent) target.setup(position.x, position.y, fw, fh, matrix, tx, ty);
  Batch<ZvGfxLineCommand> lines(target, batch, capacity, retry, user_data);

  // The stroke cannot be wider than half the box. The path runs down its middle, so the outer edge
  // touches the box: 100 wide with a stroke of 10 puts the path at 45 from the centre.
  const auto stroke = static_cast<uint32_t>(std::min({static_cast<float>(arc_width), rx, ry}));
  const float half_x = (fw - static_cast<float>(stroke)) / 2;
  const float half_y = (fh - static_cast<float>(stroke)) / 2;
  const float start = static_cast<float>(start_angle) * degrees_to_radians;
  float ox = half_x * std::cos(start), oy = half_y * std::sin(start);
  const float step = sweep / static_cast<float>(n);
  // k carries the box's aspect ratio into the turning step below, so that x and y offsets are
  // exchanged at the right scale. For a square box it is 1 and the step is a plain rotation.
  const float c = std::cos(step), s = std::sin(step), k = fw / fh;
  // Width w − 1 pixels; a one-pixel (or thinner) stroke is carried as 3/16 pixel.
  const uint16_t line_width = stroke <= 1 ? 3 : static_cast<uint16_t>((stroke - 1) * 16);

  for (uint32_t i = 0; i < n; ++i) {
    const ZvGfxPointF a{centre_x + ox, centre_y + oy};
    const float next_ox = c * ox - s * k * oy;
    oy = ox * s / k + c * oy;
    ox = next_ox;
    const ZvGfxPointF b{centre_x + ox, centre_y + oy};
    uint32_t colour = paint->colour[0];
    if (paint->kind != kzv_paint_solid) {
      // Each segment has one colour, taken at its higher end. The sample is the point before the
      // matrix is applied, so the gradient moves and turns with the arc.
      const ZvGfxPointF sample = a.y < b.y ? a : b;
      colour = paint->kind == kzv_paint_two_point
                   ? _gradient_select_color_2point(start_projection, end_projection, sample.x,
                                                   sample.y, direction, paint->colour[0],
                                                   paint->colour[1])
                   : four_corner_colour(*paint, sample.x, sample.y);
    }
    ZvGfxPointF from = target.local(map(a, matrix, tx, ty));
    ZvGfxPointF to = target.local(map(b, matrix, tx, ty));
    // The half-pixel shift comes after mapping, so the matrix neither turns nor scales it.
    from.x -= 0.5f, from.y -= 0.5f, to.x -= 0.5f, to.y -= 0.5f;
    ZvGfxLineCommand& command = lines.next();
    command.unused[0] = command.unused[1] = 0;
    command.kind = 5;
    command.clip = target.clip;
    command.colour_a = colour;
    command.colour_b = 0;
    command.mode = target.mode;
    command.end_a = 0;
    command.end_b = 1;
    put_point(command.start, from);
    put_point(command.end, to);
    command.width = line_width;
    // Counted before the commit, so unlike in the circle fan a segment whose flush fails is
    // included.
    if (counter != nullptr) ++*counter;
    if (!lines.commit()) return lines.status;
  }
  if (!lines.flush()) return lines.status;
  return target.finish(lines.status);
}

bool surface_is_drawable(host::GfxAccel& accel, int32_t surface) {
  uint32_t info[4] = {0, 0, 0, 0};
  // A surface whose details cannot be read counts as not drawable.
  if (accel.surface_info(surface, info) != kzv_ok) return false;
  return info[0] != 16 && info[0] != 144 && info[0] != 161;
}

}  // namespace zv::gfx

int32_t Zv_GFX_DrawLine(int32_t queue, uint32_t colour_a, uint32_t colour_b, float x0, float y0,
                        float x1, float y1, const ZvGfxMatrix* matrix, float tx, float ty,
                        const ZvGfxRect* clip, float width, uint32_t flags, uint32_t end_a,
                        uint32_t end_b, uint16_t* counter, ZvGfxRetry retry, void* user_data) {
  zv::host::StubGfxAccel accel;  // keeps no state
  return zv::gfx::draw_line(accel, queue, colour_a, colour_b, x0, y0, x1, y1, matrix, tx, ty,
                            clip, width, flags, end_a, end_b, counter, retry, user_data);
}

int32_t Zv_GFX_FillTriangle(int32_t queue, uint32_t colour_a, uint32_t colour_b,
                            const ZvGfxTriangle* triangle, const ZvGfxRect* clip, uint32_t mode) {
  zv::host::StubGfxAccel accel;  // keeps no state
  return zv::gfx::fill_triangle(accel, queue, colour_a, colour_b, triangle, clip, mode);
}

int32_t Zv_GFX_SubmitKind2(int32_t queue, uint32_t mode, uint8_t option, const uint32_t* source,
                           const uint32_t* first_value, const uint32_t* second_value,
                           const ZvGfxRect* clip) {
  zv::host::StubGfxAccel accel;  // keeps no state
  return zv::gfx::submit_kind2(accel, queue, mode, option, source, first_value, second_value,
                               clip);
}

int32_t Zv_GFX_FillRect(int32_t queue, int32_t width, int32_t height, float x, float y,
                        const ZvGfxMatrix* matrix, float tx, float ty, uint32_t colour,
                        const ZvGfxRect* clip, uint32_t flags, uint16_t* counter) {
  zv::host::StubGfxAccel accel;  // keeps no state
  return zv::gfx::fill_rect(accel, queue, width, height, x, y, matrix, tx, ty, colour, clip,
                            flags, counter);
}

int32_t Zv_GFX_FillCircle(int32_t queue, float cx, float cy, uint32_t radius,
                          const ZvGfxMatrix* matrix, float tx, float ty, uint32_t colour,
                          const ZvGfxRect* clip, uint32_t flags, uint16_t* counter, void* batch,
                          uint32_t batch_bytes, ZvGfxRetry retry, void* user_data) {
  zv::host::StubGfxAccel accel;  // keeps no state
  return zv::gfx::fill_circle(accel, queue, cx, cy, radius, matrix, tx, ty, colour, clip, flags,
                              counter, batch, batch_bytes, retry, user_data);
}

int32_t Zv_GFX_DrawArc(int32_t queue, ZvGfxPosition position, uint32_t width, uint32_t height,
                       uint32_t arc_width, int32_t start_angle, int32_t sweep_angle,
                       const ZvGfxMatrix* matrix, float tx, float ty, const ZvGfxRect* clip,
                       uint32_t flags, ZvGfxPaint* paint, uint16_t* counter, void* batch,
                       uint32_t batch_bytes, ZvGfxRetry retry, void* user_data) {
  zv::host::StubGfxAccel accel;  // keeps no state
  return zv::gfx::draw_arc(accel, queue, position, width, height, arc_width, start_angle,
                           sweep_angle, matrix, tx, ty, clip, flags, paint, counter, batch,
                           batch_bytes, retry, user_data);
}

uint32_t _gradient_select_color_2point(float start, float end, float x, float y,
                                       ZvGfxDirection direction, uint32_t colour0,
                                       uint32_t colour1) {
  const float g = static_cast<float>(direction.dx) * x + static_cast<float>(direction.dy) * y;
  // These two returns hold the colour constant beyond both ends. They also catch equal or reversed
  // ends, so past them start < g < end and the span is positive.
  if (g <= start) return colour0;
  if (g >= end) return colour1;
  float span = end - start;
  if (span < 0.25f) {
    ASSERT_Log(2, 0, __FILE__, __LINE__, "_gradient_select_color_2point", "0");
    span = 0.25f;
  }
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const int shift = 24 - 8 * i;
    const auto b0 = static_cast<float>((colour0 >> shift) & 0xFF);
    const auto b1 = static_cast<float>((colour1 >> shift) & 0xFF);
    // Each byte is weighted by its distance from the opposite end: bytes 200 and 0 at a quarter of
    // a span of 100 give 15000.5 / 100, cut to 150. The half is divided by the span too, so short
    // spans can overshoot: two bytes of 255 over a span of 0.5 may reach 256, and the limit below
    // keeps that from spilling into the next byte.
    const auto value = static_cast<uint32_t>((b0 * (end - g) + b1 * (g - start) + 0.5f) / span);
    out |= std::min<uint32_t>(value, 255) << shift;
  }
  return out;
}

void Zv_GFX_TransformPoint(ZvGfxPointF* point, const ZvGfxMatrix* matrix, float tx, float ty) {
  ZV_VERIFY(point != nullptr);
  // Both results need the original x and y, so the point is copied before it is overwritten.
  const ZvGfxPointF p = *point;
  *point = matrix == nullptr
               ? ZvGfxPointF{p.x + tx, p.y + ty}
               : ZvGfxPointF{matrix->a * p.x + matrix->b * p.y + tx,
                             matrix->c * p.x + matrix->d * p.y + ty};
}

ZvStatus Zv_GFX_ProjectPoint(float x, float y, const ZvGfxMatrix7* m, ZvGfxPointF* out) {
  ZV_VERIFY(m != nullptr && out != nullptr);
  // The bottom row gives a divisor that varies over the plane, which makes the perspective. With a
  // and d at 1, g at 2 and the rest 0, (10, 6) maps to (5, 3). A divisor close to zero is an
  // error, and `out` is then left untouched.
  const float w = m->e * x + m->f * y + m->g;
  if (std::fabs(w) <= 0.00001f) return kzv_error;
  *out = ZvGfxPointF{(m->a * x + m->b * y) / w, (m->c * x + m->d * y) / w};
  return kzv_ok;
}

ZvStatus Zv_GFX_ProjectPointFixed(int32_t x, int32_t y, const ZvGfxFixedMatrix* m, int16_t* out) {
  ZV_VERIFY(m != nullptr && out != nullptr);
  // The factor 16 fits coordinates in sixteenths of a pixel, so the result is in sixteenths too: x
  // = 160 with a and scale both 65536 and e and f 0 gives 160 again. The products are formed in 64
  // bits because they can exceed 32. On a zero divisor `out` is not written.
  const int64_t w = (int64_t{x} * m->e + int64_t{y} * m->f + int64_t{16} * m->scale) / 16;
  if (w == 0) return kzv_error;
  out[0] = static_cast<int16_t>((int64_t{x} * m->a + int64_t{y} * m->b) / w);
  out[1] = static_cast<int16_t>((int64_t{x} * m->c + int64_t{y} * m->d) / w);
  return kzv_ok;
}

int32_t Zv_GFX_MatrixToFixed(ZvGfxFixedMatrix* out, const ZvGfxMatrix7* m, bool normalise) {
  ZV_VERIFY(out != nullptr && m != nullptr);
  auto fixed_16_16 = [](float v) {
    return static_cast<int32_t>(static_cast<double>(v) * 65536.0 + 1.0 / 131072.0);
  };
  // The two lists must stay in the same order, as entries are paired by index; the last pair is g
  // and the scale.
  const float values[7] = {m->a, m->d, m->b, m->c, m->e, m->f, m->g};
  int32_t* outs[7] = {&out->a, &out->d, &out->b, &out->c, &out->e, &out->f, &out->scale};
  if (!normalise) {
    for (int i = 0; i < 7; ++i) *outs[i] = fixed_16_16(values[i]);
    return out->scale;
  }
  float largest = 0;
  for (const float v : values) largest = std::max(largest, std::fabs(v));
  int32_t scale = 0;
  // With all entries near zero there is no sensible factor to divide out, so the scale comes from
  // g in 16.16 form.
  if (largest <= 0.0001f) {
    scale = fixed_16_16(m->g);
  } else {
    // The scale brings the largest entry close to 2097151, using as much of the range as possible:
    // a largest entry of 2 gives a scale of 1048575 and becomes 2097150. If the largest is below
    // 1, the upper limit holds the scale at 2097151.
    const double factor = 2'097'151.0 / largest;
    scale = static_cast<int32_t>(std::clamp(factor, 1.0, 2'097'151.0));
  }
  for (int i = 0; i < 6; ++i) {
    *outs[i] = static_cast<int32_t>(static_cast<double>(scale) * values[i]);
  }
  out->scale = scale;
  return scale;
}

void Zv_GFX_MatrixInvert(ZvGfxMatrix7* out, const ZvGfxMatrix7* m) {
  ZV_VERIFY(out != nullptr && m != nullptr);
  const float det = m->a * m->d - m->b * m->c;
  // Inverts the upper two by two part only; e and f come out 0 and g 1. A determinant near zero
  // leaves those four entries 0 and reports nothing. Working in a local allows `out` and `m` to be
  // the same matrix.
  ZvGfxMatrix7 result{0, 0, 0, 0, 0, 0, 1.0f};
  if (std::fabs(det) >= 0.0001f) {
    result.a = m->d / det;
    result.b = -m->b / det;
    result.c = -m->c / det;
    result.d = m->a / det;
  }
  *out = result;
}

bool Zv_GFX_SurfaceIsDrawable(int32_t surface) {
  zv::host::StubGfxAccel accel;  // keeps no state
  return zv::gfx::surface_is_drawable(accel, surface);
}

void Zv_GFX_ProjectQuad(ZvGfxQuad* out, const ZvGfxMatrix7* matrix, float x, float y,
                        uint32_t width, uint32_t height) {
  ZV_VERIFY(out != nullptr && matrix != nullptr);
  // Corners lie on the last pixel, not past it: a width of 100 gives 99.
  const auto right = static_cast<float>(width) - 1, bottom = static_cast<float>(height) - 1;
  ZvGfxPointF corners[4] = {{0, 0}, {0, bottom}, {right, bottom}, {right, 0}};
  // Corner 0 is the origin, which the projection leaves at (0, 0), so the loop starts at 1.
  for (int i = 1; i < 4; ++i) {
    ZvGfxPointF projected{};
    // A corner whose projection fails keeps its unmapped position.
    if (Zv_GFX_ProjectPoint(corners[i].x, corners[i].y, matrix, &projected) == kzv_ok) {
      corners[i] = projected;
    }
  }
  int16_t fixed[4][2];
  for (int i = 0; i < 4; ++i) {
    fixed[i][0] = zv::gfx::to_fixed(corners[i].x + x);
    fixed[i][1] = zv::gfx::to_fixed(corners[i].y + y);
  }
  // The topmost corner, leftmost on a tie, is chosen from the rounded values, so that the order
  // agrees with the coordinates actually stored.
  int top = 0;
  for (int i = 1; i < 4; ++i) {
    if (fixed[i][1] < fixed[top][1] || (fixed[i][1] == fixed[top][1] && fixed[i][0] < fixed[top][0])) {
      top = i;
    }
  }
  for (int i = 0; i < 4; ++i) {
    out->points[i][0] = fixed[(top + i) % 4][0];
    out->points[i][1] = fixed[(top + i) % 4][1];
  }
  // The position in `points` at which the original corner 0 ended up: if corner 1 is topmost, the
  // order is 1, 2, 3, 0 and the rotation is 3.
  out->rotation = static_cast<uint8_t>((4 - top) % 4);
}
