#include "plix/viewload/view_stack.h"

#include <gtest/gtest.h>

#include "viewload_fixture.h"

namespace zv::plix::test {
namespace {}  // namespace
}  // namespace zv::plix::test
