/*
 * Checks the pool allocator that sits in an app record. A request names a pool, while a free
 * passes just the pointer, and the bytes are charged to the pool the block really came from. The
 * tests follow a block through splitting, reuse, merging with free neighbours and resizing, and
 * read in_use after the steps, since that counter includes headers and rounding and so reveals how
 * a block was cut. The death tests at the end cover misuse that ends the process.
 */
#include "plix/font/ui_framework.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/plix/fake_app_framework.h"

namespace {

using zv::plix::test::FakeAppRecord;

// Block sizes follow the machine word: the caller's bytes rounded up to a word plus a header
// of four words.
constexpr uint32_t block_for(uint32_t size) {
  // Adding one less than the granule before dividing rounds up. With 8-byte words, 1 byte gives 8
  // + 32 = 40 and 9 bytes give 16 + 32 = 48.
  return static_cast<uint32_t>((size + kzv_murvik_granule - 1) / kzv_murvik_granule *
                                   kzv_murvik_granule +
                               kzv_murvik_header);
}

class UiFramework : public testing::Test {
 protected:
  ZvGuiMurvikCtx& part() { return m_app.ui_framework; }
  ZvGuiMurvikPool* pool(int i) { return &m_app.ui_framework.pools[i]; }
  uint32_t in_use(int i) { return m_app.ui_framework.in_use[i]; }

  // Built afresh for each test, so a test may leave blocks allocated without disturbing the next.
  FakeAppRecord m_app;
};

TEST_F(UiFramework, InitSetsTheCachesAndCarvesTheGlyphRoomFromTheUiHeap) {
  EXPECT_EQ(part().glyph_cache_capacity, 100u);
  EXPECT_EQ(part().kern_cache_capacity, 200u);
  EXPECT_EQ(part().pools[0].size, 0u);
  EXPECT_EQ(part().pools[0].free_head, nullptr);
  EXPECT_EQ(part().pools[1].size, sizeof m_app.tail);
  // Pools 2 and 3 share one buffer: pool 3 takes the last 70000 bytes, pool 2 what lies before
  // them.
  EXPECT_EQ(part().pools[2].size, FakeAppRecord::ui_heap_size - 70000);
  EXPECT_EQ(part().pools[3].size, 70000u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(part().pools[3].free_head),
            m_app.ui_heap.get() + FakeAppRecord::ui_heap_size - 70000);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(part().pools[i].index, i);
    // The index and the back pointer let a pool pointer alone lead to the counters of its context.
    EXPECT_EQ(part().pools[i].context, &part());
  }
}

TEST_F(UiFramework, OneByteTakesTheSmallestBlockAndIsReusedAfterItsFree) {
  void* first = ZvGui_MurvikMem_Alloc(1, pool(2));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % kzv_murvik_alignment, 0u);
  EXPECT_EQ(in_use(2), block_for(1));
  EXPECT_EQ(part().peak[2], block_for(1));
  ZvGui_MurvikMem_Free(first);
  EXPECT_EQ(in_use(2), 0u);
  void* again = ZvGui_MurvikMem_Alloc(1, pool(2));
  EXPECT_EQ(again, first);
  // Both header forms: a block that does not start on two words gets the short header.
  void* second = ZvGui_MurvikMem_Alloc(1, pool(2));
  // With 8-byte words a 1-byte request makes a block of 40 bytes, which is no multiple of 16, so
  // neighbouring blocks start on different alignments. The returned addresses must be aligned all
  // the same.
  void* third = ZvGui_MurvikMem_Alloc(9, pool(2));
  for (void* p : {second, third}) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kzv_murvik_alignment, 0u);
  }
  ZvGui_MurvikMem_Free(third);
  ZvGui_MurvikMem_Free(second);
  ZvGui_MurvikMem_Free(again);
  EXPECT_EQ(in_use(2), 0u);
}

TEST_F(UiFramework, AdjacentFreedBlocksMergeForALargerAllocation) {
  // Pool 3 alone: fill it with equal blocks, free two neighbours and ask for both together.
  const uint32_t room = part().pools[3].size;
  const uint32_t payload = 200;
  std::vector<void*> blocks;
  while (void* p = ZvGui_MurvikMem_Alloc(payload, pool(3))) blocks.push_back(p);
  // Blocks 0 and 3 stay allocated on either side of the freed pair, so the merged space can't grow
  // beyond those two blocks.
  ASSERT_GE(blocks.size(), 4u);
  EXPECT_LE(in_use(3), room);
  // Once merged, two blocks need a single header, so the second one becomes usable. With 8-byte
  // words that is 2 * 232 - 32 = 432 bytes.
  const uint32_t combined = 2 * block_for(payload) - static_cast<uint32_t>(kzv_murvik_header);
  EXPECT_EQ(ZvGui_MurvikMem_Alloc(combined, pool(3)), nullptr);
  ZvGui_MurvikMem_Free(blocks[1]);
  ZvGui_MurvikMem_Free(blocks[2]);
  void* merged = ZvGui_MurvikMem_Alloc(combined, pool(3));
  EXPECT_NE(merged, nullptr);
  ZvGui_MurvikMem_Free(merged);
  // Skips the two blocks already released; freeing them again would be fatal.
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i != 1 && i != 2) ZvGui_MurvikMem_Free(blocks[i]);
  }
  EXPECT_EQ(in_use(3), 0u);
  // Asks for the pool's full size less one header, which can succeed only if no block boundary is
  // left.
  EXPECT_NE(ZvGui_MurvikMem_Alloc(room - static_cast<uint32_t>(kzv_murvik_header), pool(3)), nullptr)
      << "everything merged back into one block";
}

TEST_F(UiFramework, ASmallRemainderIsHandedOutWithTheBlock) {
  // Pool 1 is one free block: ask for all of it but a remainder too small to keep.
  const uint32_t whole = part().pools[1].size;
  // Leaves one byte less than the split minimum. Rounding the request up to a granule can only
  // shrink that remainder, so it stays too small to become a block.
  const uint32_t ask = whole - static_cast<uint32_t>(kzv_murvik_header) -
                       static_cast<uint32_t>(kzv_murvik_split_minimum - 1);
  void* p = ZvGui_MurvikMem_Alloc(ask, pool(1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(in_use(1), whole) << "taken whole";
  EXPECT_EQ(part().pools[1].free_head, nullptr);
  ZvGui_MurvikMem_Free(p);
  // One granule more remainder and the block is split.
  void* q = ZvGui_MurvikMem_Alloc(ask - static_cast<uint32_t>(kzv_murvik_granule), pool(1));
  ASSERT_NE(q, nullptr);
  EXPECT_LT(in_use(1), whole);
  EXPECT_NE(part().pools[1].free_head, nullptr);
  ZvGui_MurvikMem_Free(q);
}

TEST_F(UiFramework, PoolOneFallsThroughToPoolTwoButPoolThreeNever) {
  const uint32_t big = 4096;  // more than pool 1 holds
  void* from_one = ZvGui_MurvikMem_Alloc(big, pool(1));
  ASSERT_NE(from_one, nullptr);
  EXPECT_EQ(in_use(1), 0u);
  EXPECT_EQ(in_use(2), block_for(big)) << "charged to the pool it came from";
  // More than the 70000 bytes of pool 3. The request fails instead of being passed on, and nothing
  // is charged.
  EXPECT_EQ(ZvGui_MurvikMem_Alloc(80000, pool(3)), nullptr);
  EXPECT_EQ(in_use(3), 0u);
  EXPECT_EQ(ZvGui_MurvikMem_Alloc(0, pool(2)), nullptr);
  ZvGui_MurvikMem_Free(from_one);
}

TEST_F(UiFramework, ReallocShrinksInPlaceGrowsIntoItsNeighbourOrMoves) {
  auto* p = static_cast<uint8_t*>(ZvGui_MurvikMem_Alloc(400, pool(2)));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 400; ++i) p[i] = static_cast<uint8_t>(i);
  // 390 rounds up to 392, one 8-byte word less than 400. That is too little to split off, so the
  // charge doesn't change.
  EXPECT_EQ(ZvGui_MurvikMem_Realloc(p, 390, pool(2)), p);
  EXPECT_EQ(in_use(2), block_for(400)) << "a spare word stays with the block";
  EXPECT_EQ(ZvGui_MurvikMem_Realloc(p, 100, pool(2)), p);
  EXPECT_EQ(in_use(2), block_for(100));
  EXPECT_EQ(ZvGui_MurvikMem_Realloc(p, 300, pool(2)), p) << "grown into the freed tail";
  EXPECT_EQ(in_use(2), block_for(300));
  // Meant to occupy the space behind p, so that growing to 2000 can't be done in place and has to
  // copy to a new block.
  auto* blocker = ZvGui_MurvikMem_Alloc(8, pool(2));
  ASSERT_NE(blocker, nullptr);
  auto* moved = static_cast<uint8_t*>(ZvGui_MurvikMem_Realloc(p, 2000, pool(2)));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, p);
  // Checks 100 bytes and not 400, because the shrink to 100 gave up the rest; growing again
  // doesn't promise the old contents.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(moved[i], static_cast<uint8_t>(i));
  // With no free block after it and none large enough anywhere, the block stays as it was.
  auto* after = ZvGui_MurvikMem_Alloc(400, pool(2));
  ASSERT_NE(after, nullptr);
  zv::plix::test::StderrCapture capture;
  EXPECT_EQ(ZvGui_MurvikMem_Realloc(moved, 10 * 1024 * 1024, pool(2)), nullptr);
  EXPECT_NE(capture.text().find("(NULL != block)"), std::string::npos);
  // A failed resize returns null but leaves the old block allocated with its data, so the caller
  // still owns it and must free it.
  EXPECT_EQ(moved[99], 99);
  ZvGui_MurvikMem_Free(after);
  ZvGui_MurvikMem_Free(moved);
  ZvGui_MurvikMem_Free(blocker);
  EXPECT_EQ(in_use(2), 0u);
}

TEST_F(UiFramework, CallocZeroesAndRefusesOverflow) {
  auto* p = static_cast<uint8_t*>(ZvGui_MurvikMem_Calloc(10, 12, pool(2)));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(p[i], 0);
  ZvGui_MurvikMem_Free(p);
  // The product is 0x100010000, which cut to 32 bits is 0x10000. Without an overflow check the
  // call would hand out 64 KB for a request of over 4 GB.
  EXPECT_EQ(ZvGui_MurvikMem_Calloc(0x10000, 0x10001, pool(2)), nullptr);
  EXPECT_EQ(ZvGui_MurvikMem_Calloc(0, 4, pool(2)), nullptr);
}

using UiFrameworkDeathTest = UiFramework;

TEST_F(UiFrameworkDeathTest, FreeingTwiceIsFatal) {
  void* p = ZvGui_MurvikMem_Alloc(16, pool(2));
  ZvGui_MurvikMem_Free(p);
  // The second free runs in a child process, so the pool in this process keeps the state the first
  // free left.
  EXPECT_DEATH(ZvGui_MurvikMem_Free(p), "");
}

TEST_F(UiFrameworkDeathTest, AUiHeapTooSmallForTheGlyphRoomIsFatal) {
  // A context of its own, so the failing setup doesn't touch the fixture's pools. 1000 bytes can't
  // hold the 70000 set aside for pool 3.
  ZvGuiMurvikCtx other{};
  std::vector<uint8_t> heap(1000);
  EXPECT_DEATH(static_cast<void>(ZvGui_MurvikCtx_Init(&other, 100, 200, 0, nullptr, nullptr, 0,
                                                      static_cast<uint32_t>(heap.size()),
                                                      heap.data(), 1, 2)),
               "");
}

}  // namespace
