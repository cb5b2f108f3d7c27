#pragma once
// The 2D graphics accelerator as one interface: command queues, rendering onto a target with a
// clip and an origin, and the surface table. The simulator has no accelerator; StubGfxAccel
// gives the stubs' answers (no command runs, no surface exists). Callers that take the
// accelerator by reference let tests put a recorder with surfaces in its place.

#include <cstdint>
#include <optional>

#include "base/status.h"
#include "base/vos/thread.h"
#include "host/stubs/sim_stubs.h"

namespace zv::host {

// What a caller reads of a surface: its size and its format word.
struct AccelSurface {
  uint16_t width;
  uint16_t height;
  uint32_t format;
};

class GfxAccel {
 public:
  virtual ~GfxAccel() = default;
  // A queue handle above 0, or 0 or below when none could be made.
  virtual int32_t create_queue(uint32_t capacity, uint32_t option) = 0;
  virtual ZvStatus destroy_queue(int32_t queue) = 0;
  // Commands added, or a negative error; `bytes` is the size of the buffer of `count` commands.
  virtual int32_t add(int32_t queue, const void* commands, uint32_t count, uint32_t bytes) = 0;
  // Above 0 on success.
  virtual int32_t render(int32_t queue, int32_t target, const ZvGfxRect* clip,
                         const ZvGfxPoint* origin) = 0;
  // The surface that `handle` names for `caller`, if any.
  virtual std::optional<AccelSurface> surface(int32_t handle, ZvProcessId caller) = 0;

  // The surface table as the drawing library uses it; by default the stubs' answers (no
  // surface is ever made, limits and information write nothing).
  // A surface handle above 0, or 0 or below when none could be made.
  virtual int32_t create_surface(uint32_t width, uint32_t height, uint32_t alignment,
                                 uint32_t format) {
    static_cast<void>(alignment);
    return Zv_GfxAccel_SurfaceCreate(nullptr, width, height, format);
  }
  // 0 or -6 on success.
  virtual int32_t destroy_surface(int32_t surface) {
    return static_cast<int32_t>(Zv_GfxAccel_SurfaceDestroy(surface));
  }
  virtual ZvStatus surface_limits(uint32_t* min_width, uint32_t* second, uint32_t* min_height,
                                  uint32_t* fourth) {
    return Zv_GfxAccel_GetSurfaceLimits(min_width, second, min_height, fourth);
  }
  virtual ZvStatus surface_info(int32_t surface, uint32_t* out_info) {
    return Zv_GfxAccel_GetSurfaceInfo(surface, out_info);
  }
};

// The simulator's: the stubs of sim_stubs.h.
class StubGfxAccel final : public GfxAccel {
 public:
  int32_t create_queue(uint32_t capacity, uint32_t option) override {
    return Zv_GfxAccel_CmdQueueCreate(capacity, option);
  }
  ZvStatus destroy_queue(int32_t queue) override { return Zv_GfxAccel_CmdQueueDestroy(queue); }
  int32_t add(int32_t queue, const void* commands, uint32_t count, uint32_t bytes) override {
    return Zv_GfxAccel_CmdQueueAdd(queue, commands, count, bytes);
  }
  int32_t render(int32_t queue, int32_t target, const ZvGfxRect* clip,
                 const ZvGfxPoint* origin) override {
    return Zv_GfxAccel_CmdQueueRender(queue, target, clip, origin);
  }
  std::optional<AccelSurface> surface(int32_t, ZvProcessId) override { return std::nullopt; }
};

}  // namespace zv::host
