#pragma once
// The debug-command channel: a tester's command posts a message of its choosing to an app's
// queue and blocks until the app hands back a result or 10 s pass. One command at a time; the
// lock guards the pending state and an event flag hands the completion from the app's thread
// to the sender's. Beside it, the small public calls through which apps learn about
// themselves (UUID and build id texts, whether an app is installed, the last launch status).
//
// Lock: m_lock ("DNT_APP") is a leaf; nothing is posted or printed while it is held.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "base/util/uuid.h"
#include "base/vos/sync.h"
#include "base/vos/thread.h"

namespace zv::appmgr {

class BridgeApps;

class DebugCommandChannel {
 public:
  static constexpr uint32_t result_timeout_ms = 10000;
  static constexpr uint32_t no_target = 127;

  // `queue_of` finds an app's queue (the launcher's); null: no app has one.
  using QueueLookup = int32_t (*)(uint32_t app_id);

  DebugCommandChannel();
  ~DebugCommandChannel();
  DebugCommandChannel(const DebugCommandChannel&) = delete;
  DebugCommandChannel& operator=(const DebugCommandChannel&) = delete;

  static DebugCommandChannel& the();

  void set_queue_lookup(QueueLookup lookup) { m_queue_of.store(lookup); }

  // 0 with the result in `result`; 1 bad buffers; 14 the app has no queue; 17 while another
  // command is pending; the send's status; 259 (buffer zeroed) when no result came in time;
  // 22 (buffer zeroed) when the app's result was larger than the buffer.
  ZvStatus send(uint32_t app_id, uint16_t type, uint16_t subtype, const void* payload,
                size_t payload_size, void* result, size_t result_size,
                uint32_t timeout_ms = result_timeout_ms);
  // The app's answer, from process `caller`: 0; 1 bad buffer; 2 larger than the sender's
  // buffer; 7 no command pending for the caller.
  ZvStatus deliver(ZvProcessId caller, const void* result, size_t size);

 private:
  ZvVosMutex m_lock{};            // "DNT_APP"
  ZvVosEventFlags m_delivered{};  // bit 0: the result came
  bool m_pending GUARDED_BY(m_lock) = false;
  uint32_t m_target GUARDED_BY(m_lock) = no_target;
  uint8_t* m_result GUARDED_BY(m_lock) = nullptr;
  size_t m_result_size GUARDED_BY(m_lock) = 0;
  bool m_too_large GUARDED_BY(m_lock) = false;
  std::atomic<QueueLookup> m_queue_of{nullptr};
};

// What the public app calls read: the registry (null until app management's is wired) and the
// last launch status. One per app-management context.
class PublicAppCalls {
 public:
  // The one of the app-management context the C entry points reach.
  static PublicAppCalls& the();

  void set_apps(BridgeApps* apps) { m_apps.store(apps); }
  BridgeApps* apps() const { return m_apps.load(); }
  void set_last_launch_status(uint32_t status) { m_last_launch_status.store(status); }
  uint32_t last_launch_status() const { return m_last_launch_status.load(); }

 private:
  std::atomic<BridgeApps*> m_apps{nullptr};
  std::atomic<uint32_t> m_last_launch_status{0};
};

}  // namespace zv::appmgr

ZvStatus Zvpubdnt_App_SendDebugCommand(uint32_t app_id, uint16_t type, uint16_t subtype,
                                       const void* payload, size_t payload_size, void* result,
                                       size_t result_size);
ZvStatus Zvpubdnt_App_DebugCommandResult(const void* result, size_t size);
// The calling app's UUID text (37 bytes); the lookup's status.
ZvStatus Zvpub_App_GetCurrentUuidString(char* text);
// The calling app's build id as 16 lower-case hexadecimal digits (at least 20 bytes); the
// lookup's status, the buffer untouched on failure.
ZvStatus Zvpub_App_GetCurrentBuildIdString(char* text);
// *out = 1 when an installed app has this UUID; always 0.
ZvStatus Zvpub_App_IsInstalled(const ZvUuid* uuid, uint8_t* out_installed);
ZvStatus Zvpub_App_SetLastLaunchStatus(uint32_t status);
// 7 without an out parameter.
ZvStatus Zvpub_App_GetLastLaunchStatus(uint32_t* out_status);
