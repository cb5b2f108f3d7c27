#include "base/runtime/stdin_probe.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/base/vos_test_support.h"

namespace {

// A probe is marked once, so the whole story is one test, on a probe of its own.
TEST(StdinProbe, WaitersGoOnOnceTheProbeIsMarkedAndTimeOutBefore) {
  zv::sys::StdinProbe probe;
  const zv::sys::StdinProbe::Install installed(probe);
  EXPECT_FALSE(zv::sys::stdin_probe_wait_done(0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(zv::sys::stdin_probe_wait_done(50));
  EXPECT_GE(zv::test::elapsed_ms(start), 46);

  bool done = false;
  zv::test::VosThread reader(112, [&] { done = zv::sys::stdin_probe_wait_done(0xFFFFFFFFu); });
  zv::test::VosThread poll(112, [] { zv::sys::stdin_probe_mark_done(); });
  ASSERT_TRUE(poll.join());
  ASSERT_TRUE(reader.join());
  EXPECT_TRUE(done);
  EXPECT_TRUE(zv::sys::stdin_probe_wait_done(0)) << "once marked, waits return at once";
}

}  // namespace
