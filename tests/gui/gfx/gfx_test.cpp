// The rectangle fill's command record, as the accelerator receives it.

#include <gtest/gtest.h>

#include <cstring>

#include "gui/gfx/gfx.h"
#include "support/gui/wm_test_support.h"

namespace {

// Checks the 48-byte fill record by sending clear_rect through a recording accelerator and reading
// the captured bytes back at fixed offsets, then checks the rectangles fill_command substitutes
// for null pointers.
uint32_t word(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

TEST(GfxClearRect, OneFillCommandOf48BytesWithTheOptionsInPlace) {
  struct Case {
    uint32_t options;
    uint32_t opaque_word;  // +24
    uint8_t last_byte;     // +47
  };
  // Bit 0 of options clears the word at +24 and bit 1 sets the byte at +47, independently: 3 gives
  // 0 and 1.
  for (const Case c : {Case{0, 1, 0}, Case{1, 0, 0}, Case{2, 1, 1}, Case{3, 0, 1}}) {
    SCOPED_TRACE(c.options);
    // A new recorder per case keeps the count of one command from including earlier cases.
    zv::gui::test::RecordingAccel accel;
    const int32_t queue = accel.create_queue(1, 0);
    const ZvGfxRect rect{10, -4, 30, 20};
    const ZvGfxRect clip{0, 0, 348, 250};
    EXPECT_EQ(zv::gfx::clear_rect(accel, queue, 0x11223380u, &rect, &clip, c.options), 1);
    ASSERT_EQ(accel.render(queue, 0, nullptr, nullptr), 1);
    const auto commands = accel.renders().back().commands;
    ASSERT_EQ(commands.size(), 1u);
    const std::vector<uint8_t>& bytes = commands[0];
    // Must stop here on a short record, since the reads below index up to byte 47 unchecked.
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(word(bytes, 0), 0u);
    // Clip precedes rect in the record, the reverse of the argument order: bytes 4 to 11, then 12
    // to 19.
    EXPECT_EQ(std::memcmp(bytes.data() + 4, &clip, 8), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 12, &rect, 8), 0);
    EXPECT_EQ(word(bytes, 20), 0x11223380u);
    EXPECT_EQ(word(bytes, 24), c.opaque_word);
    EXPECT_EQ(word(bytes, 36), 5u);
    EXPECT_EQ(bytes[47], c.last_byte);
  }
}

TEST(GfxClearRect, MissingRectanglesAreTheWholeAddressableArea) {
  const ZvGfxFillCommand command = zv::gfx::fill_command(255, nullptr, nullptr, 0);
  for (const ZvGfxRect& r : {command.rect, command.clip}) {
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.w, 1023);
    EXPECT_EQ(r.h, 1023);
  }
  // Through the C call the simulator's accelerator takes nothing.
  EXPECT_EQ(Zv_GFX_ClearRect(1, 255, nullptr, nullptr, 0), 0);
}

}  // namespace
