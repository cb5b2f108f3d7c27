#pragma once
// The switchboard's local record ids: blocks of consecutive ids with bit 30 set
// (0x40000000 + offset), handed out under the mutex "SwbLocalID". A block that would pass
// 2^30 ids restarts at offset 0.

#include <cstdint>

#include "base/status.h"
#include "base/vos/sync.h"

// Creates "SwbLocalID" (fatal on failure) and sets the offset to 0. Statuses: 0.
ZvStatus Zv_Switchboard_LocalIdGenerator_Init();
// The first of n ids; 0 when n is 0 or above 0x40000000.
uint32_t Zv_Switchboard_LocalIdGenerator_Allocate(uint32_t n);

namespace zv::host {

class LocalIdGenerator {
 public:
  // The host context's generator, for the public calls.
  static LocalIdGenerator& the();

  LocalIdGenerator();
  ~LocalIdGenerator();
  LocalIdGenerator(const LocalIdGenerator&) = delete;
  LocalIdGenerator& operator=(const LocalIdGenerator&) = delete;

  void reset();
  uint32_t allocate(uint32_t n);

 private:
  ZvVosMutex m_mutex;
  uint32_t m_offset GUARDED_BY(m_mutex) = 0;
};

}  // namespace zv::host
