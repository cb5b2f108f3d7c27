/*
 * Hands out fixed-size notification blocks and counts those in use, so that take gives null once
 * the area is used up; each block taken must be given back exactly once.
 */
#include "services/notif/notif_buffer_pool.h"

namespace zv::services {

bool NotifBufferPool::create() {
  return Zv_Vos_BlockPoolCreate(&m_pool, "Notification pool", nullptr, block_size, pool_area) ==
         kzv_ok;
}

uint8_t* NotifBufferPool::take() {
  if (m_blocks_out >= pool_area / block_size) return nullptr;
  auto* block = static_cast<uint8_t*>(Zv_Vos_BlockPoolAllocate(&m_pool));
  if (block != nullptr) ++m_blocks_out;
  return block;
}

void NotifBufferPool::give_back(uint8_t* block) {
  static_cast<void>(Zv_Vos_BlockPoolRelease(block));
  --m_blocks_out;
}

}  // namespace zv::services
