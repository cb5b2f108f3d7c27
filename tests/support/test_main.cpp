// The main of the test programs: a base context (the vOS tables, the file system's roots, the
// stores, the stage flags) for the tests that build none of their own, then GoogleTest. Tests
// that need more build it themselves: a host, services or app-management context, or a base
// context of their own for a clean slate. Programs whose tests must see nothing installed use
// GoogleTest's own main (zv_add_test ... BARE).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/context/base_context.h"
#include "base/util/no_destructor.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  // Never destroyed: threads a test leaves behind may still use it after main returns.
  static zv::NoDestructor<zv::base::Context> s_base;
  return RUN_ALL_TESTS();
}
