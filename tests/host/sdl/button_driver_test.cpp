/*
 * Exercises the simulated button driver: an injected press or release must change the pin level
 * and call the installed interrupt callback. The driver is reached through free functions and
 * keeps its state between calls, so the fixture runs Zv_DriversButton_Init before and after each
 * test. The callback records into the shared s_interrupts, which SetUp empties.
 */
#include "host/sdl/button_driver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Interrupt {
  uint32_t button;
  uint32_t pressed;
  bool operator==(const Interrupt&) const = default;
};
std::vector<Interrupt> s_interrupts;
void on_interrupt(uint32_t button, uint32_t pressed) { s_interrupts.push_back({button, pressed}); }
// Serves only as a second, different address to install; no test injects a button while it is set.
void other_interrupt(uint32_t, uint32_t) {}

class ButtonDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    s_interrupts.clear();
    EXPECT_EQ(Zv_DriversButton_Init(), 0);
  }
  void TearDown() override { static_cast<void>(Zv_DriversButton_Init()); }
};

TEST_F(ButtonDriverTest, AnInjectedPressHoldsThePinLowUntilReleaseAndInterrupts) {
  // The return value is the callback installed before, so nullptr shows that Init left none.
  EXPECT_EQ(Zv_DriversButton_SetIrqCallback(on_interrupt), nullptr);
  for (uint32_t button = 0; button < 3; ++button) {
    SCOPED_TRACE(testing::Message() << "button " << button);
    EXPECT_EQ(Zv_DriversButton_IsPresent(button), 1);
    EXPECT_EQ(Zv_DriversButton_ReadPin(button), 1);
    Zv_DriversButton_Inject(button, 1);
    EXPECT_EQ(Zv_DriversButton_ReadPin(button), 0);
    Zv_DriversButton_EnableIrq(button);  // re-arming changes nothing
    EXPECT_EQ(Zv_DriversButton_ReadPin(button), 0);
    Zv_DriversButton_Inject(button, 0);
    EXPECT_EQ(Zv_DriversButton_ReadPin(button), 1);
  }
  // Two entries for each button: the EnableIrq call made while the pin was low must not add a
  // third.
  const std::vector<Interrupt> expected{{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}};
  EXPECT_EQ(s_interrupts, expected);
}

TEST_F(ButtonDriverTest, WithoutACallbackAPressOnlyChangesThePin) {
  Zv_DriversButton_Inject(1, 1);
  EXPECT_EQ(Zv_DriversButton_ReadPin(1), 0);
  EXPECT_TRUE(s_interrupts.empty());
}

TEST_F(ButtonDriverTest, InitReleasesEveryButtonAndForgetsTheCallback) {
  Zv_DriversButton_SetIrqCallback(on_interrupt);
  Zv_DriversButton_Inject(2, 1);
  EXPECT_EQ(Zv_DriversButton_Init(), 0);
  EXPECT_EQ(Zv_DriversButton_ReadPin(2), 1);
  // If on_interrupt were still installed, this would stop the system instead of returning nullptr,
  // as the next test shows.
  EXPECT_EQ(Zv_DriversButton_SetIrqCallback(other_interrupt), nullptr);
}

TEST_F(ButtonDriverTest, TheSameCallbackMayBeInstalledAgainButNotAnotherOne) {
  EXPECT_EQ(Zv_DriversButton_SetIrqCallback(on_interrupt), nullptr);
  EXPECT_EQ(Zv_DriversButton_SetIrqCallback(on_interrupt), on_interrupt);
  EXPECT_DEATH(Zv_DriversButton_SetIrqCallback(other_interrupt), "Calling ZV_Assert_Fatal");
}

TEST_F(ButtonDriverTest, ButtonNumbersAboveTwoStopTheSystem) {
  EXPECT_DEATH(Zv_DriversButton_IsPresent(3), "Calling ZV_Assert_Fatal");
  EXPECT_DEATH(Zv_DriversButton_ReadPin(3), "Calling ZV_Assert_Fatal");
  EXPECT_DEATH(Zv_DriversButton_Inject(7, 1), "Calling ZV_Assert_Fatal");
}

}  // namespace
