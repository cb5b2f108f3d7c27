// The tile list's motion: drags with the 20-pixel slop, flings and their spring, align mode,
// the maximum velocity, overscroll, peeking tiles and the scroll position.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tile_list_fixture.h"

namespace zv::sysapps::test {
namespace {

}  // namespace
}  // namespace zv::sysapps::test
