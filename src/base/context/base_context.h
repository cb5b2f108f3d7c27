#pragma once
// The system base's state in one object: the virtual file system's roots, the virtual-OS
// tables (threads, queues, channels, timers), the start-up stage flags, the standard-input
// probe, the string tables' hooks and the key/value stores, built in the order of the start-up
// sequence, each member given the siblings it uses. Start-up builds the process's one before
// anything else runs and never destroys it, since the system's threads outlive main().
//
// Building a base context installs it, and its parts for the public calls of the base (each
// part has its own slot, since the calls live in folders below this one); destroying it puts
// back whatever was installed before. A test builds its own; the test programs' main builds
// one for the tests that build nothing.
//
// The crash reporter keeps its state in its own module: its signal handler must reach it
// without a context. The assert logging switch stays there too, since asserts report before
// any context exists.

#include "base/fs/kv_store.h"
#include "base/fs/vfs_internal.h"
#include "base/i18n/i18n_hooks.h"
#include "base/installable.h"
#include "base/runtime/init_tracking.h"
#include "base/runtime/stdin_probe.h"
#include "base/vos/vos_context.h"

namespace zv::base {

class Context : public Installable<Context> {
 public:
  Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  fs::Vfs& vfs() { return m_vfs; }
  vos::Context& vos() { return m_vos; }
  vos::ThreadTable& threads() { return m_vos.threads(); }
  vos::QueueTable& queues() { return m_vos.queues(); }
  vos::ChannelTable& channels() { return m_vos.channels(); }
  vos::TimerService& timers() { return m_vos.timers(); }
  runtime::InitStages& init_stages() { return m_init_stages; }
  fs::KvStores& kv_stores() { return m_kv_stores; }
  sys::StdinProbe& stdin_probe() { return m_stdin_probe; }
  i18n::Hooks& i18n_hooks() { return m_i18n_hooks; }

 private:
  fs::Vfs m_vfs;
  fs::Vfs::Install m_vfs_installed{m_vfs};
  vos::Context m_vos;
  vos::Context::Install m_vos_installed{m_vos};
  runtime::InitStages m_init_stages;
  runtime::InitStages::Install m_init_stages_installed{m_init_stages};
  sys::StdinProbe m_stdin_probe;
  sys::StdinProbe::Install m_stdin_probe_installed{m_stdin_probe};
  i18n::Hooks m_i18n_hooks;
  i18n::Hooks::Install m_i18n_hooks_installed{m_i18n_hooks};
  fs::KvStores m_kv_stores;
  fs::KvStores::Install m_kv_stores_installed{m_kv_stores};
  Install m_installed{*this};
};

}  // namespace zv::base
