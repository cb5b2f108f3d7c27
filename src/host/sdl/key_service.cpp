/*
 * Packs desktop key and hover events into window-manager messages and sends them through the
 * message manager to the queues that apps have registered. The display service's hooks lead
 * through two plain functions to the process's service, which builds a message and sends it under
 * its lock. A window close leaves that path early and becomes a shutdown call or a quit.
 * Registration puts a queue into two lists, whose release callbacks find their service again
 * through a process-wide table. Registering and sending need the mutex that init creates and
 * deinit deletes.
 */
#include "host/sdl/key_service.h"

#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "host/sdl/sdl_event_loop.h"

namespace zv::key {

namespace {

constexpr uint32_t keys_module = 2;
constexpr uint32_t second_module = 14;
constexpr uint16_t second_list_mask = 2;

// The services alive in the process (the process's own and any a test builds): a channel's
// release callback gets only its client slot and finds the service that owns it here.
constexpr size_t max_services = 4;
// Constant initialisation makes the table ready before a service with static storage runs its
// constructor, whatever the order of the source files.
constinit std::array<std::atomic<KeyService*>, max_services> s_services{};

// The three words fill the 12 payload bytes: state at offset 0, key code at 4, modifiers at 8.
ZvWmMsg key_message(uint32_t state, uint32_t key_code, uint32_t modifiers) {
  ZvWmMsg message{kzv_wm_msg_key, 0, 0, {}, 0};
  const uint32_t words[3] = {state, key_code, modifiers};
  std::memcpy(message.data, words, sizeof words);
  return message;
}

// The coordinates take two bytes each, so the payload is x at offset 0, y at 2, the touch kind at
// 4 and the time at 8, again 12 bytes in all.
ZvWmMsg hover_message(uint32_t time_ms, uint16_t x, uint16_t y) {
  ZvWmMsg message{kzv_wm_msg_touch, 0, 0, {}, 0};
  const uint32_t kind = kzv_touch_kind_hover;
  std::memcpy(message.data + 0, &x, sizeof x);
  std::memcpy(message.data + 2, &y, sizeof y);
  std::memcpy(message.data + 4, &kind, sizeof kind);
  std::memcpy(message.data + 8, &time_ms, sizeof time_ms);
  return message;
}

// The hook is a plain function pointer and cannot carry an object, so the event goes to the
// process's own service; a service built elsewhere needs callbacks of its own.
void process_key_callback(uint32_t state, uint32_t key_code, uint32_t modifiers) {
  KeyService::the().on_key(state, key_code, modifiers);
}

ZvStatus process_hover_callback(uint32_t time_ms, uint16_t x, uint16_t y) {
  return KeyService::the().on_hover(time_ms, x, y);
}

}  // namespace

KeyService::KeyService() {
  for (auto& entry : s_services) {
    KeyService* expected = nullptr;
    // The exchange claims a free entry in one step, so two services built at once cannot take the
    // same one. A fifth live service finds none and is fatal.
    if (entry.compare_exchange_strong(expected, this)) return;
  }
  ZV_VERIFY(false && "too many key services");
}

KeyService::~KeyService() {
  // The service stays in the table until deinit has finished, so a release callback that runs
  // during it still finds its owner.
  if (m_initialised) deinit();
  for (auto& entry : s_services) {
    KeyService* expected = this;
    if (entry.compare_exchange_strong(expected, nullptr)) return;
  }
}

void KeyService::init(sdl::Hooks& display_hooks, ZvServiceSdlKeyCallback key_callback,
                      ZvServiceSdlHoverCallback hover_callback) {
  ZV_VERIFY(!m_initialised);
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_lock, "zv_service_key") == kzv_ok);
  {
    vos::VosMutexGuard lock(m_lock);
    // Emptying the slots lets a service be initialised again after deinit. The contexts below keep
    // pointers into these arrays, so the service must stay at its address.
    m_key_clients = {};
    m_second_clients = {};
    m_keys = {client_slots, kzv_msg_wm, keys_module, m_key_clients.data(), nullptr, 0, 0xFFFF,
              0};
    m_second = {client_slots, kzv_msg_launcher, second_module, m_second_clients.data(),
                nullptr, 0, 0xFFFF, 0};
  }
  m_initialised = true;
  m_display_hooks = &display_hooks;
  // The hooks come last: an event may arrive as soon as they are stored, and its handler needs the
  // mutex and the lists.
  display_hooks.key.store(key_callback);
  display_hooks.hover.store(hover_callback);
}

void KeyService::deinit() {
  ZV_VERIFY(m_initialised);
  {
    vos::VosMutexGuard lock(m_lock);
    // Emptying the hooks first keeps later events from being led to lists that are shutting down.
    m_display_hooks->key.store(nullptr);
    m_display_hooks->hover.store(nullptr);
    ZV_VERIFY(Zvutil_MsgMgr_Shutdown(&m_keys) == kzv_ok);
    ZV_VERIFY(Zvutil_MsgMgr_Shutdown(&m_second) == kzv_ok);
  }
  m_initialised = false;
  // The guard's scope has ended by now; its unlock must come before the mutex is deleted.
  ZV_VERIFY(Zv_Vos_MutexDelete(&m_lock) == kzv_ok);
}

ZvStatus KeyService::register_client(int32_t queue) {
  // One hold covers both lists, so no other holder of the lock sees the queue in just one of them.
  vos::VosMutexGuard lock(m_lock);
  ZV_VERIFY(Zvutil_MsgMgr_RegisterClient(&m_keys, key_client_released, queue, 0) == kzv_ok);
  ZV_VERIFY(Zvutil_MsgMgr_RegisterClient(&m_second, second_client_released, queue,
                                         second_list_mask) == kzv_ok);
  return kzv_ok;
}

ZvStatus KeyService::unregister_client(int32_t queue) {
  vos::VosMutexGuard lock(m_lock);
  ZV_VERIFY(Zvutil_MsgMgr_UnregisterClient(&m_keys, queue) == kzv_ok);
  ZV_VERIFY(Zvutil_MsgMgr_UnregisterClient(&m_second, queue) == kzv_ok);
  return kzv_ok;
}

void KeyService::on_key(uint32_t state, uint32_t key_code, uint32_t modifiers) {
  if (key_code == sdl::key_code_close) {
    // The pointer is loaded once, so the one tested is the one called. A connected launcher takes
    // precedence over the display; with neither set, the close key does nothing. Clients never
    // receive it.
    if (const LauncherShutdown shutdown = m_launcher_shutdown.load()) {
      ZV_VERIFY(shutdown() == kzv_ok);
    } else if (sdl::Display* display = m_display.load()) {
      Zv_DebugLog_Print(kzv_log_info, "key: window closed with no launcher running: stopping");
      display->set_quit();
    }
    return;
  }
  const ZvWmMsg message = key_message(state, key_code, modifiers);
  vos::VosMutexGuard lock(m_lock);
  // A queue that cannot take the key loses it; the message manager has logged the failure.
  static_cast<void>(Zvutil_MsgMgr_Send(&m_keys, key_subtype, &message, sizeof message));
}

ZvStatus KeyService::on_hover(uint32_t time_ms, uint16_t x, uint16_t y) {
  const ZvWmMsg message = hover_message(time_ms, x, y);
  vos::VosMutexGuard lock(m_lock);
  // Unlike a key, a hover reports the send status to its caller.
  return Zvutil_MsgMgr_Send(&m_keys, hover_subtype, &message, sizeof message);
}

KeyService* KeyService::owner_of(const void* slot) {
  const auto* client = static_cast<const ZvutilMsgMgrClient*>(slot);
  for (auto& entry : s_services) {
    KeyService* service = entry.load();
    if (service == nullptr) continue;
    for (const auto* clients : {&service->m_key_clients, &service->m_second_clients}) {
      // Ownership is decided by address alone, without reading the slot, so no service's lock is
      // needed. With 10 slots, the address of element 9 matches and the one just past it does not.
      if (client >= clients->data() && client < clients->data() + clients->size()) return service;
    }
  }
  return nullptr;
}

// Each list registers its own callback, because the slot pointer does not say which list it
// belongs to.
void KeyService::key_client_released(void* slot) {
  KeyService* owner = owner_of(slot);
  ZV_VERIFY(owner != nullptr);
  owner->released(ClientList::Keys, slot);
}

void KeyService::second_client_released(void* slot) {
  KeyService* owner = owner_of(slot);
  ZV_VERIFY(owner != nullptr);
  owner->released(ClientList::Second, slot);
}

void KeyService::released(ClientList list, void* slot) {
  vos::VosMutexGuard lock(m_lock);
  ZvutilMsgMgrContext& context = list == ClientList::Keys ? m_keys : m_second;
  Zvutil_MsgMgr_ClientReleased(&context, static_cast<ZvutilMsgMgrClient*>(slot));
}

}  // namespace zv::key

ZvStatus Zv_ServiceKey_Init() {
  zv::key::KeyService& service = zv::key::KeyService::the();
  service.init(zv::sdl::Hooks::the(), zv::key::process_key_callback,
               zv::key::process_hover_callback);
  return kzv_ok;
}

ZvStatus Zv_ServiceKey_Deinit() {
  zv::key::KeyService::the().deinit();
  return kzv_ok;
}

ZvStatus Zv_ServiceKey_RegisterClient(int32_t queue) {
  return zv::key::KeyService::the().register_client(queue);
}

ZvStatus Zv_ServiceKey_UnregisterClient(int32_t queue) {
  return zv::key::KeyService::the().unregister_client(queue);
}
