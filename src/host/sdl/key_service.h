#pragma once
// The key service: carries the desktop keys that are not watch buttons, and the pointer's
// position while no mouse button is held, to every GUI app that has registered its queue, as
// window-manager messages (type 73). The window's close key 0xDEAD becomes a shutdown request
// to the launcher instead.
//
// A library without a thread: its callbacks run on the main thread inside the SDL event loop,
// its registration calls on the apps' threads. The mutex "zv_service_key" guards both client
// lists; it is never held while the service calls into the display service or the launcher.
// A key that cannot be delivered to a client's queue is dropped for that client (the message
// manager logs it); it never stops the system.

#include <array>
#include <atomic>
#include <cstdint>

#include "base/status.h"
#include "base/runtime/msg_mgr.h"
#include "base/vos/sync.h"
#include "host/sdl/sdl_display.h"

// The payload of a window-manager message (type 73): kind, target and source window, 12 bytes
// whose meaning depends on the kind, and the sequence number of a request, which its reply
// echoes so that a reply that comes too late is never taken for a later request's (0 in
// messages that are not requests).
struct ZvWmMsg {
  uint32_t kind;
  uint32_t target;
  uint32_t source;
  uint8_t data[12];
  uint32_t sequence;
};
static_assert(sizeof(ZvWmMsg) == 28);

inline constexpr uint32_t kzv_wm_msg_touch = 13;
inline constexpr uint32_t kzv_wm_msg_key = 15;

// Installs the key and hover callbacks into the display service and creates the mutex; 0.
ZvStatus Zv_ServiceKey_Init();
// Removes both callbacks and shuts both client lists down, then deletes the mutex; 0.
ZvStatus Zv_ServiceKey_Deinit();
// Joins an app's queue to both lists; 0. A full list or a queue that cannot be joined is fatal.
ZvStatus Zv_ServiceKey_RegisterClient(int32_t queue);
// Removes an app's queue from both lists; 0. A queue that is not registered is fatal.
ZvStatus Zv_ServiceKey_UnregisterClient(int32_t queue);

namespace zv::key {

inline constexpr uint16_t client_slots = 10;
inline constexpr uint16_t key_subtype = 0;
inline constexpr uint16_t hover_subtype = 73;

// The launcher's shutdown request, which the window's close key makes (a status; non-zero is
// fatal). Until the GUI shell provides one, none is connected and a window close ends the
// event loop instead.
using LauncherShutdown = ZvStatus (*)();

class KeyService {
 public:
  // The host context's, for the shells above and for start-up, which connects the launcher
  // when there is one.
  static KeyService& the();

  KeyService();
  ~KeyService();
  KeyService(const KeyService&) = delete;
  KeyService& operator=(const KeyService&) = delete;

  // Creates the mutex and installs the callbacks that lead to this service; deinit undoes it.
  void init(sdl::Hooks& display_hooks, ZvServiceSdlKeyCallback key_callback,
            ZvServiceSdlHoverCallback hover_callback);
  void deinit();

  ZvStatus register_client(int32_t queue);
  ZvStatus unregister_client(int32_t queue);

  void on_key(uint32_t state, uint32_t key_code, uint32_t modifiers);
  ZvStatus on_hover(uint32_t time_ms, uint16_t x, uint16_t y);

  void set_launcher_shutdown(LauncherShutdown shutdown) { m_launcher_shutdown.store(shutdown); }
  // The display whose event loop a window close ends when no launcher is connected; start-up
  // sets it once the display is up.
  void set_display(sdl::Display* display) { m_display.store(display); }

 private:
  static void key_client_released(void* slot);
  static void second_client_released(void* slot);
  static KeyService* owner_of(const void* slot);
  enum class ClientList : uint8_t { Keys, Second };
  void released(ClientList list, void* slot);

  sdl::Hooks* m_display_hooks = nullptr;
  ZvVosMutex m_lock{};  // "zv_service_key"
  bool m_initialised = false;
  // The two client lists: the message manager's records and the slots they point into.
  std::array<ZvutilMsgMgrClient, client_slots> m_key_clients GUARDED_BY(m_lock){};
  std::array<ZvutilMsgMgrClient, client_slots> m_second_clients GUARDED_BY(m_lock){};
  ZvutilMsgMgrContext m_keys GUARDED_BY(m_lock){};
  ZvutilMsgMgrContext m_second GUARDED_BY(m_lock){};
  std::atomic<LauncherShutdown> m_launcher_shutdown{nullptr};
  std::atomic<sdl::Display*> m_display{nullptr};
};

}  // namespace zv::key
