// The event and callback tracers as a view's trace hook, their number and name formats, and the
// removal of capture slots (one element's, a whole view's) that keeps used slots in front.

#include "plix/dispatch/event_trace.h"

#include <gtest/gtest.h>

#include <string>

#include "support/plix/dispatch_fixture.h"
#include "plix/lib/plix_status.h"
#include "plix/model/element_handles.h"

namespace zv::plix::test {
namespace {

// Values from -1023 to 1023 print in decimal, so 1024 is the first case in hex, padded to four
// digits as 0400. Past 0xFFFF the low 32 bits print as two halves: -70000 is 0xFFFEEE90 there and
// gives FFFE:EE90. The last two rows differ in their upper bits where intptr_t has 64 bits, one
// sign-extended and one not, yet both must read UNDEF.
TEST(TraceNumbers, FormatsByMagnitude) {
  struct Case {
    intptr_t value;
    const char* text;
  };
  const Case cases[] = {
      {5, "5"},
      {-1023, "-1023"},
      {1024, "0400"},
      {0x2A5C, "2A5C"},
      {0xFFFF, "FFFF"},
      {0x00A3F2C0, "00A3:F2C0"},
      {-70000, "FFFE:EE90"},
      {static_cast<intptr_t>(static_cast<int32_t>(0x80000000u)), "UNDEF"},
      {static_cast<intptr_t>(0x80000000u), "UNDEF"},  // an address's low 32 bits
  };
  for (const Case& c : cases) {
    char out[32];
    format_trace_number(c.value, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.value;
  }
}

class TraceTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    // The hook set is read, changed in one field and written back, so the other hooks keep what
    // the base set-up left in them.
    DispatchHooks h = dispatch_hooks();
    h.trace_event = trace_event;
    set_dispatch_hooks(h);
  }
};

TEST_F(TraceTest, EventTraceLinesUseTheLastThirtyCharactersOfNames) {
  svgml* v = read(
      "<svg id='root'><rect id='r' type='push-button'/>"
      "<rect id='a123456789b123456789c123456789d123456789'/></svg>");
  // The trace hook belongs to the view, so it can only be set once the markup has been read.
  v->mem->trace_hook = reinterpret_cast<PlixViewFunction>(trace_event);
  testing::internal::CaptureStderr();
  EXPECT_EQ(send_event(v, system_endpoint, at(v, "r"), 0, 0, 10, 5, 0x2A5C,
                       reinterpret_cast<void*>(uintptr_t{0x80000000u})),
            0);
  // Calls the tracer directly with an id of 40 characters, of which the last 30 remain and the
  // leading a123456789 is cut. Code 999 has no name and prints as UNKNOWN, and the application
  // endpoint prints as the view's path.
  EXPECT_EQ(trace_event(v, at(v, "a123456789b123456789c123456789d123456789"),
                        application_endpoint, 0, 0, 999, 0, 0,
                        reinterpret_cast<void*>(uintptr_t{0x00A3F2C0})),
            0);
  const std::string out = testing::internal::GetCapturedStderr();
  char expected[256];
  std::snprintf(expected, sizeof expected, "PLIX: %18s %30s --> %-30s (%s,%s,%s)", "click",
                "SYSTEM", "r", "5", "2A5C", "UNDEF");
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  std::snprintf(expected, sizeof expected, "PLIX: %18s %30s --> %-30s (%s,%s,%s)", "UNKNOWN",
                "b123456789c123456789d123456789", "/views/test.gui", "0", "0", "00A3:F2C0");
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

TEST_F(TraceTest, CallbackTraceBlock) {
  svgml* v = read("<svg id='root'><rect id='r'/></svg>");
  testing::internal::CaptureStderr();
  // 2048 is above the decimal range and comes out as 0800, while the null pointer prints as a
  // plain 0. The whole text is compared, so line order, padding and the carriage returns all
  // count.
  EXPECT_EQ(trace_callback(v, at(v, "r"), application_endpoint, 0, 0, 10, 1, 2048, nullptr), 0);
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string expected = std::string(80, '_') +
                               "\r\nPLIX:     view: /views/test.gui\r\n"
                               "PLIX:   widget: r\r\nPLIX:    event: click\r\n"
                               "PLIX:        x: 1\r\nPLIX:        y: 0800\r\n"
                               "PLIX:        z: 0\r\n";
  EXPECT_EQ(out, expected);
}

// Does nothing when called; the slots only need a hook that is not null, because a removed slot is
// recognised by its null hook.
int capture_hook(svgml*, ElementOffset, ElementOffset, void*, uint32_t, uint32_t, uint16_t,
                 intptr_t, intptr_t, void*) {
  return 0;
}

TEST_F(TraceTest, RemovingSlotsKeepsTheUsedOnesInFront) {
  svgml* v = read("<svg id='root'><rect id='a'/><rect id='b'/><rect id='c'/></svg>");
  svgml* w = read("<svg id='root'><rect id='x'/></svg>", "/views/other.gui");
  const char* ids[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    PlixFrameCallback& slot = loop->frame_callbacks[static_cast<size_t>(i)];
    slot.view = i == 1 ? w : v;
    // The view must be in the slot before this line, since both the lookup and the handle are
    // taken from slot.view. Slots 0 and 2 belong to v, slot 1 to w.
    slot.handle = acquire_element_handle(slot.view, at(slot.view, i == 1 ? "x" : ids[i]));
    slot.data = reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1));
    slot.hook = capture_hook;
  }
  // The slots were filled by hand, so the cursor is too: it is the number of used slots.
  loop->frame_cursor = 3;
  // An element without a slot: nothing changes.
  EXPECT_EQ(cancel_frame_callback(v, at(v, "b")), 0);
  EXPECT_EQ(loop->frame_callbacks[2].view, v);
  // The middle slot goes: the last moves down, the cursor with it.
  EXPECT_EQ(cancel_frame_callback(w, at(w, "x")), 0);
  EXPECT_EQ(loop->frame_cursor, 2u);
  // Data 3 came from slot 2, which proves that the last entry was moved whole into the gap.
  EXPECT_EQ(loop->frame_callbacks[1].data, reinterpret_cast<void*>(3));
  EXPECT_EQ(loop->frame_callbacks[2].hook, nullptr);
  // The whole view: both remaining slots.
  EXPECT_EQ(cancel_view_frame_callbacks(v), 0);
  EXPECT_EQ(loop->frame_callbacks[0].hook, nullptr);
  EXPECT_EQ(loop->frame_cursor, 0u);
  EXPECT_EQ(cancel_frame_callback(nullptr, 0), kplix_invalid);
  EXPECT_EQ(cancel_frame_callback(v, no_element), kplix_invalid);
}

}  // namespace
}  // namespace zv::plix::test
