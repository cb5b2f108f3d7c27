#pragma once
// The system base's state in one object: the virtual file system's roots, the virtual-OS
// tables (threads, queues, channels, timers), the start-up stage flags and the key/value
// stores, built in the order of the start-up sequence, each member
// given the siblings it uses. Start-up builds the process's one before anything else runs and
// never destroys it, since the system's threads outlive main(). While a context lives, the
// public calls of its parts reach it; a test builds its own, and destroying it puts back
// whatever the calls used before.
//
// FIXME: the standard-input probe and the crash reporter still keep their state in their own
// modules; they join here as their shells are moved over.

#include "base/fs/kv_store.h"
#include "base/fs/vfs_internal.h"
#include "base/runtime/init_tracking.h"
#include "base/vos/vos_context.h"

namespace zv::base {

class Context {
 public:
  Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The process's context: built by the first call (start-up's) and never destroyed.
  static Context& the();

  fs::Vfs& vfs() { return m_vfs; }
  vos::Context& vos() { return m_vos; }
  vos::ThreadTable& threads() { return m_vos.threads(); }
  vos::QueueTable& queues() { return m_vos.queues(); }
  vos::ChannelTable& channels() { return m_vos.channels(); }
  vos::TimerService& timers() { return m_vos.timers(); }
  runtime::InitStages& init_stages() { return m_init_stages; }
  fs::KvStores& kv_stores() { return m_kv_stores; }

 private:
  fs::Vfs m_vfs;
  fs::Vfs::Install m_vfs_installed{m_vfs};
  vos::Context m_vos;
  vos::Context::Install m_vos_installed{m_vos};
  runtime::InitStages m_init_stages;
  runtime::InitStages::Install m_init_stages_installed{m_init_stages};
  fs::KvStores m_kv_stores;
  fs::KvStores::Install m_kv_stores_installed{m_kv_stores};
};

}  // namespace zv::base
