// A push button's look in each of its states, drawn by the real renderer: the view writes the
// look of a state as animations its events begin.

#include <gtest/gtest.h>

#include <string>

#include "plix/widgets/button_fixture.h"

namespace zv::plix::test {
namespace {

// One button with a face whose colour each state's event changes, and a bar along its bottom
// that focus shows.
std::string button(const char* id, int x) {
  const std::string at = std::to_string(x);
  return "<svg id='" + std::string(id) + "' type='push-button' system-events='all'" +
         " focusable='true' x='" + at + "' y='12' width='14' height='24'>" +
         "<rect width='14' height='24' fill='#3050c0'>"
         "<animate attributeName='fill' to='#ffffff' dur='1ms' begin='mousedown'"
         " final='freeze'/>"
         "<animate attributeName='fill' to='#606060' dur='1ms' begin='disable' final='freeze'/>"
         "</rect>"
         "<rect y='20' width='14' height='4' fill='#3050c0'>"
         "<animate attributeName='fill' to='#ffd020' dur='1ms' begin='focusin'"
         " final='freeze'/></rect></svg>";
}

class ButtonLook : public ButtonTest {};

TEST_F(ButtonLook, NormalFocusedPressedAndDisabled) {
  ASSERT_EQ(start_view("<svg id='root' width='64' height='48' viewport-fill='black'"
                       " system-events='all'>" +
                       button("normal", 1) + button("focused", 17) + button("pressed", 33) +
                       button("disabled", 49) + "</svg>"),
            0);
  top()->state |= 0x80000;  // animated
  clock(1000);
  ASSERT_EQ(set_focus_element(top(), element("focused"), 1, 1, static_cast<int32_t>(unset_word),
                              static_cast<int32_t>(unset_word), kplix_data_unset),
            0);
  press(1000, 40, 20);  // held
  EXPECT_EQ(send("disabled", 55, unset_word, unset_word, reinterpret_cast<void*>(intptr_t{27})), 0);
  advance(1020);  // the loop's frame steps run the animations
  const Frame f = frame();
  // The faces: normal blue, pressed white, disabled grey; the focus bar shows only once.
  EXPECT_TRUE(near_rgb(f, 8, 16, 0x3050C0, 8)) << hex(f.rgb(8, 16));
  EXPECT_TRUE(near_rgb(f, 40, 16, 0xFFFFFF, 8)) << hex(f.rgb(40, 16));
  EXPECT_TRUE(near_rgb(f, 56, 16, 0x606060, 8)) << hex(f.rgb(56, 16));
  EXPECT_TRUE(near_rgb(f, 24, 34, 0xFFD020, 8)) << hex(f.rgb(24, 34));
  EXPECT_TRUE(near_rgb(f, 8, 34, 0x3050C0, 8)) << hex(f.rgb(8, 34));
  expect_golden(f, "button_states");
}

}  // namespace
}  // namespace zv::plix::test
