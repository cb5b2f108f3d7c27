// The window manager's injected touches (the control server's "input.touch", the test
// console): each reaches the display service's touch hook as the sample a pointer touch gives.

#include <gtest/gtest.h>

#include <vector>

#include "base/context/base_context.h"
#include "base/util/no_destructor.h"
#include "gui/input/input.h"
#include "host/startup/host_context.h"
#include "host/support/touch_kinds.h"

namespace {

struct Touch {
  uint8_t flags;
  uint16_t x, y;
  uint32_t time;
  bool operator==(const Touch&) const = default;
};
std::vector<Touch> s_touches;
int32_t on_touch(ZvTouchSample* sample, uint32_t large_object, uint32_t value, uint32_t time) {
  EXPECT_EQ(sample->reserved, 0);
  EXPECT_EQ(large_object, 0u);
  EXPECT_EQ(value, 0u);
  s_touches.push_back({sample->flags, sample->x, sample->y, time});
  return 0;
}

TEST(InjectTouch, InjectedTouchesReachTheTouchHookAsPointerTouchesDo) {
  // The touch hook lives in the host context; the display itself need not be up.
  static zv::NoDestructor<zv::host::Context> s_host(zv::base::Context::the());
  static zv::NoDestructor<zv::host::Context::Install> s_installed(*s_host);
  ASSERT_EQ(Zv_ServiceSdl_RegisterTouchCallback(on_touch), kzv_ok);
  s_touches.clear();
  EXPECT_EQ(Zv_WM_InjectTouch(kzv_touch_kind_down, 10, 20, 100), 0);
  EXPECT_EQ(Zv_WM_InjectTouch(kzv_touch_kind_move, 11, 21, 101), 0);
  EXPECT_EQ(Zv_WM_InjectTouch(kzv_touch_kind_up, 12, 22, 102), 0);
  EXPECT_EQ(Zv_WM_InjectTouch(3, 13, 23, 103), 0);  // no kind of its own
  const std::vector<Touch> expected{
      {0x20, 10, 20, 100}, {0x40, 11, 21, 101}, {0x60, 12, 22, 102}, {0x00, 13, 23, 103}};
  EXPECT_EQ(s_touches, expected);
  ASSERT_EQ(Zv_ServiceSdl_RegisterTouchCallback(nullptr), kzv_ok);
}

}  // namespace
