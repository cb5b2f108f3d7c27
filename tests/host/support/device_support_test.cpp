/*
 * Checks that the simulator's PIN and pairing code are taken from text when well formed and
 * otherwise keep their defaults, each independently parsed.
 */
#include "host/support/device_support.h"

#include <gtest/gtest.h>

namespace {

TEST(SimSettings, DefaultsAndOverrides) {
  struct Case {
    const char* pin;
    const char* pairing;
    uint8_t digit0;
    uint8_t digit3;
    uint16_t code;
  };
  const Case cases[] = {
      {nullptr, nullptr, 1, 4, 9406},  // the test defaults
      {"0987", "0042", 0, 7, 42},
      {"12a4", "12345", 1, 4, 9406},   // malformed values keep the defaults
      {"", "", 1, 4, 9406},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pin ? c.pin : "(none)");
    const zv::host::SimSettings s = zv::host::parse_sim_settings(c.pin, c.pairing);
    // Leading zeros count: "0987" gives digits 0 and 7, while "0042" is read as decimal 42.
    EXPECT_EQ(s.wallet_pin[0], c.digit0);
    EXPECT_EQ(s.wallet_pin[3], c.digit3);
    EXPECT_EQ(s.pairing_code, c.code);
  }
}

}  // namespace
