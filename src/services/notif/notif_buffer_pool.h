#pragma once
// The notifications' attribute buffers: the block pool "Notification pool", five blocks of 693
// bytes, each holding one notification's texts (692 bytes) while it is in memory. Which
// notification gives its buffer up when all are out is the store's choice; the pool only
// counts what it handed out. Its owner serialises the calls (the store's lock).

#include <cstdint>

#include "base/vos/pools.h"

namespace zv::services {

class NotifBufferPool {
 public:
  static constexpr uint32_t block_size = 693;
  static constexpr uint32_t pool_area = 3500;

  NotifBufferPool() = default;
  NotifBufferPool(const NotifBufferPool&) = delete;
  NotifBufferPool& operator=(const NotifBufferPool&) = delete;

  // Creates the pool; false when the block pool cannot be made.
  bool create();
  // A block, or null when every one is out.
  uint8_t* take();
  void give_back(uint8_t* block);

 private:
  ZvVosBlockPool m_pool{};
  uint32_t m_blocks_out = 0;
};

}  // namespace zv::services
