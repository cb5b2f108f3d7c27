#include "host/devices/process_manager.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/fs/vfs.h"
#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/thread.h"
#include "base/vos/time.h"

namespace zv::host {

namespace {

std::atomic<AppEntry> s_entry{nullptr};

// Owned by the app's thread from its creation until the app has ended.
struct ProcessRecord {
  const ProcessManager* manager;
  uint32_t app_id;
  std::vector<std::string> args;  // args[0]: the app id as text
  std::vector<char*> argv;        // null-terminated
};

void process_body(void* argument) {
  std::unique_ptr<ProcessRecord> record(static_cast<ProcessRecord*>(argument));
  std::srand(static_cast<unsigned>(std::time(nullptr)));

  char app_root[256];
  std::snprintf(app_root, sizeof app_root, "apps/%u/", record->app_id);
  zv_vfs_init(app_root, "/private/data/");

  if (const AppEntry entry = s_entry.load(); entry != nullptr) {
    static_cast<void>(entry(static_cast<int>(record->args.size()), record->argv.data()));
  } else {
    Zv_DebugLog_Print(kzv_log_error, "procmgr: no app runner for app %u", record->app_id);
  }
  record->manager->notify_exit(record->app_id);
  // What the app freed stays with this thread's malloc arena (the engine heap, the widget
  // library's and the GL driver's state), which glibc neither trims nor returns when the
  // thread ends; every launch runs on a new thread, so launches would pile up resident pages.
  // Given back here, after the exit notice, so that nothing waits for it.
  static_cast<void>(malloc_trim(0));
}

constexpr ZvVosThreadDef s_thread_def = {0, "VEDEZO", process_body, 0x000E0580u,
                                         kzv_app_id_none, 1};

}  // namespace

void set_app_entry(AppEntry entry) { s_entry.store(entry); }

void ProcessManager::register_listener(int32_t queue) { ZV_VERIFY(m_listener.claim(queue)); }

void ProcessManager::unregister_listener(int32_t queue) { ZV_VERIFY(m_listener.release(queue)); }

void ProcessManager::create(uint32_t app_id, const char* const* args) {
  ZV_VERIFY(zv_is_app_process(app_id));
  auto record = std::make_unique<ProcessRecord>();
  record->manager = this;
  record->app_id = app_id;
  record->args.push_back(std::to_string(app_id));
  for (const char* const* arg = args; arg != nullptr && *arg != nullptr; ++arg) {
    record->args.emplace_back(*arg);
  }
  for (std::string& arg : record->args) record->argv.push_back(arg.data());
  record->argv.push_back(nullptr);

  // Each launch gets its own copy of the definition (the thread table copies what it needs),
  // so launches need no lock around a shared process id byte.
  ZvVosThreadDef definition = s_thread_def;
  definition.process_id = static_cast<uint8_t>(app_id);
  ZvVosThread thread = 0;
  ZV_VERIFY(Zv_Vos_ThreadCreate(&definition, record.get(), &thread) == kzv_ok);
  static_cast<void>(record.release());  // the thread owns it now
  ZV_VERIFY(Zv_Vos_ThreadStart(thread) == kzv_ok);
}

void ProcessManager::notify_exit(uint32_t app_id) const {
  const auto id = static_cast<int32_t>(app_id);
  ZV_VERIFY(m_listener.send(kzv_msg_proc_state, kzv_proc_state_change_exit,
                            Zv_Vos_TimeGetEpochMs(), &id, sizeof id) == kzv_ok);
}

}  // namespace zv::host

using zv::host::ProcessManager;

ZvStatus Zvsys_ProcessMgr_RegisterListener(int32_t queue) {
  ProcessManager::the().register_listener(queue);
  return kzv_ok;
}

ZvStatus Zvsys_ProcessMgr_UnregisterListener(int32_t queue) {
  ProcessManager::the().unregister_listener(queue);
  return kzv_ok;
}

ZvStatus Zvsys_ProcessMgr_Create(uint32_t app_id, uint32_t, const char* const* args,
                                 uint16_t* out_process_id) {
  ProcessManager::the().create(app_id, args);
  if (out_process_id != nullptr) *out_process_id = static_cast<uint16_t>(app_id);
  return kzv_ok;
}
