/*
 * Checks the memory pools: a byte pool counts the bytes it has handed out against its limit, and a
 * block pool hands out blocks of one size. Releasing takes only the pointer, and the byte count of
 * the right pool still drops.
 */
#include "base/vos/pools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(BytePool, LimitCountsTheBytesHandedOut) {
  ZvVosBytePool pool{};
  ASSERT_EQ(Zv_Vos_BytePoolCreate(&pool, "zlib_pool", nullptr, 100), kzv_ok);
  void* sixty = Zv_Vos_BytePoolAllocate(&pool, 60);
  ASSERT_NE(sixty, nullptr);
  std::memset(sixty, 0xAB, 60);
  // 60 + 50 = 110 would pass the limit of 100, so this gives null and the count stays at 60.
  EXPECT_EQ(Zv_Vos_BytePoolAllocate(&pool, 50), nullptr);
  EXPECT_EQ(pool.in_use, 60u);
  EXPECT_EQ(Zv_Vos_BytePoolRelease(sixty), kzv_ok);
  void* fifty = Zv_Vos_BytePoolAllocate(&pool, 50);
  EXPECT_NE(fifty, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(fifty) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(Zv_Vos_BytePoolRelease(fifty), kzv_ok);
  EXPECT_EQ(pool.in_use, 0u);
  // Releasing null is accepted.
  EXPECT_EQ(Zv_Vos_BytePoolRelease(nullptr), kzv_ok);
  EXPECT_EQ(Zv_Vos_BytePoolDelete(&pool), kzv_ok);
}

TEST(BytePool, PoolZeroHasNoLimit) {
  ZvVosBytePool* pool = Zv_Vos_BytePool0();
  ASSERT_EQ(Zv_Vos_BytePoolCreate(pool, "byte pool 0", nullptr, 0xFFFFFFFFu), kzv_ok);
  // The division gives 0x7FFF, a request of 32,767 bytes.
  void* a = Zv_Vos_BytePoolAllocate(pool, 0x7FFFFF00u / 0x10000);
  void* b = Zv_Vos_BytePoolAllocate(pool, 1 << 20);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(Zv_Vos_BytePoolRelease(a), kzv_ok);
  EXPECT_EQ(Zv_Vos_BytePoolRelease(b), kzv_ok);
}

TEST(BlockPool, HandsOutBlocksOfItsSize) {
  ZvVosBlockPool pool{};
  ASSERT_EQ(Zv_Vos_BlockPoolCreate(&pool, "Notification pool", nullptr, 693, 3500), kzv_ok);
  void* block = Zv_Vos_BlockPoolAllocate(&pool);
  ASSERT_NE(block, nullptr);
  // Writes the full 693 bytes, so a block that is too short can show up under a memory checker.
  std::memset(block, 0, 693);
  EXPECT_EQ(Zv_Vos_BlockPoolRelease(block), kzv_ok);
}

}  // namespace
