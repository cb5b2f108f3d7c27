/*
 * Brings the switchboard's parts up in a fixed order, each step running only while the status is
 * still kzv_ok, and returns the first failure. Mutex errors go to ZV_VERIFY, as lock() and
 * unlock() have no status to return.
 */
#include "services/switchboard/switchboard.h"

#include "base/sys/assert.h"
#include "host/stubs/sim_stubs.h"
#include "host/system/local_ids.h"

namespace zv::services {

SwbMutex::SwbMutex(const char* name) { ZV_VERIFY(Zv_Vos_MutexCreate(&m_mutex, name) == kzv_ok); }
void SwbMutex::lock() { ZV_VERIFY(Zv_Vos_MutexLock(&m_mutex, kzv_wait_forever) == kzv_ok); }
void SwbMutex::unlock() { ZV_VERIFY(Zv_Vos_MutexUnlock(&m_mutex) == kzv_ok); }

Switchboard::Switchboard(SwitchboardHost& host) : m_host(host) {}

ZvStatus Switchboard::start() {
  ZvStatus status = Zv_Switchboard_StartHook();
  if (status == kzv_ok) status = Zv_Switchboard_LocalIdGenerator_Init();
  if (status == kzv_ok) status = m_scheduler.scheduler_init();
  if (status == kzv_ok) status = m_store.store_init();
  if (status == kzv_ok) {
    status = m_data_access.data_access_init();
    // Runs once data_access_init has been tried, whatever its status; only the endpoints wait for
    // that status.
    Zv_Switchboard_StartHook2();
  }
  if (status == kzv_ok) status = m_endpoints.register_endpoints();
  return status;
}

}  // namespace zv::services
