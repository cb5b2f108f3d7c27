/*
 * Hands out blocks of consecutive ids from one offset that reset and allocate both change under
 * the mutex; the public calls act on the shared generator.
 */
#include "host/system/local_ids.h"

#include "base/sys/assert.h"

namespace zv::host {

namespace {
constexpr uint32_t local_id_bit = 0x40000000u;
constexpr uint32_t offset_mask = local_id_bit - 1;
}  // namespace

LocalIdGenerator::LocalIdGenerator() {
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_mutex, "SwbLocalID") == kzv_ok);
}

LocalIdGenerator::~LocalIdGenerator() { static_cast<void>(Zv_Vos_MutexDelete(&m_mutex)); }

void LocalIdGenerator::reset() {
  zv::vos::VosMutexGuard guard(m_mutex);
  m_offset = 0;
}

uint32_t LocalIdGenerator::allocate(uint32_t n) {
  if (n == 0 || n > local_id_bit) return 0;
  zv::vos::VosMutexGuard guard(m_mutex);
  // At offset 0x3FFFFFFE a request for 4 does not fit: the block starts again at 0x40000000, the
  // offset becomes 4 and the last two ids are skipped.
  if (static_cast<uint64_t>(m_offset) + n > local_id_bit) {
    m_offset = n;
    return local_id_bit;
  }
  const uint32_t first = local_id_bit | (m_offset & offset_mask);
  m_offset += n;
  return first;
}

}  // namespace zv::host

ZvStatus Zv_Switchboard_LocalIdGenerator_Init() {
  zv::host::LocalIdGenerator::the().reset();
  return kzv_ok;
}

uint32_t Zv_Switchboard_LocalIdGenerator_Allocate(uint32_t n) {
  return zv::host::LocalIdGenerator::the().allocate(n);
}
