/*
 * Checks the local id generator, directly and through its C calls, and the app heap. Ids are
 * 0x40000000 plus a running offset that each successful allocation moves on by its count, so the
 * expectations depend on the order of the calls.
 */
#include <gtest/gtest.h>

#include "host/system/app_heap.h"
#include "host/system/local_ids.h"
#include "support/host/host_context_scope.h"

namespace {

TEST(LocalIds, BlocksAreConsecutiveAndRestartPastTheRange) {
  zv::host::LocalIdGenerator ids;
  EXPECT_EQ(ids.allocate(5), 0x40000000u);
  EXPECT_EQ(ids.allocate(1), 0x40000005u);
  EXPECT_EQ(ids.allocate(0), 0u);
  EXPECT_EQ(ids.allocate(0x40000001u), 0u);
  EXPECT_EQ(ids.allocate(1), 0x40000006u);  // the refusals left the offset alone

  // The offset is 7 here and 0x3FFFFFF7 afterwards; 0x10 more would make 0x40000007, past 2^30, so
  // the next block starts at offset 0.
  EXPECT_EQ(ids.allocate(0x3FFFFFF0u), 0x40000007u);
  EXPECT_EQ(ids.allocate(0x10u), 0x40000000u);  // would pass 2^30: restarts at 0
  EXPECT_EQ(ids.allocate(1), 0x40000010u);
}

TEST(LocalIds, InitRestartsTheOffset) {
  zv::test::HostContextScope host;  // the calls reach its devices
  ASSERT_EQ(Zv_Switchboard_LocalIdGenerator_Init(), kzv_ok);
  EXPECT_EQ(Zv_Switchboard_LocalIdGenerator_Allocate(3), 0x40000000u);
  ASSERT_EQ(Zv_Switchboard_LocalIdGenerator_Init(), kzv_ok);
  EXPECT_EQ(Zv_Switchboard_LocalIdGenerator_Allocate(1), 0x40000000u);
}

TEST(AppHeap, DefaultSizeIsOneMebibyte) {
  void* memory = nullptr;
  uint32_t size = 0;
  // 0xFFFFFFFF asks for the default size; the size actually given comes back in `size`.
  ASSERT_EQ(Zv_AppHeap_Allocate(0xFFFFFFFFu, &memory, &size), kzv_ok);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(size, 1048576u);
  static_cast<char*>(memory)[size - 1] = 1;  // the whole block is usable
  Zv_AppHeap_Free(memory);
  ASSERT_EQ(Zv_AppHeap_Allocate(64, &memory, &size), kzv_ok);
  EXPECT_EQ(size, 64u);
  Zv_AppHeap_Free(memory);
}

}  // namespace
