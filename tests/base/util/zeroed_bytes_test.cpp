#include "base/util/zeroed_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Every byte reads zero, also where the memory was just used and filled by an earlier buffer
// (small blocks come back from the heap; large ones fresh from the system).
TEST(ZeroedBytes, StartsZeroedAlsoOnReusedMemory) {
  for (size_t size : {size_t{1}, size_t{64}, size_t{4000}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 3; ++round) {
      zv::ZeroedBytes bytes(size);
      ASSERT_EQ(bytes.size(), size);
      ASSERT_NE(bytes.data(), nullptr);
      EXPECT_TRUE(std::all_of(bytes.data(), bytes.data() + size, [](uint8_t b) { return b == 0; }));
      std::memset(bytes.data(), 0xAB, size);
    }
  }
  const zv::ZeroedBytes empty;
  EXPECT_EQ(empty.size(), 0u);
}

}  // namespace
