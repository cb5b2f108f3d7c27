/*
 * Connects session handles to a provider's table of functions. open() claims a free slot, then
 * opens the channel, the provider's session and the handle in that order; deleting the handle runs
 * destroy_session(), which takes them down and frees the slot. get() and put() turn the handle
 * into a session and provider under the mutex and call the provider after releasing it.
 * notify_change() sends a changed id to the channels of the sessions in use. init() must come
 * first, since it makes the handle table and gives each session the manager pointer that the
 * callbacks need.
 */
#include "services/settings/settings_mgr.h"

#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/vos/msg_queue.h"

namespace zv::services {

namespace {

constexpr uint8_t session_in_use = 1;
// Given when a handle is created and asked for again at lookup, so both places must use the same
// value.
constexpr uint8_t session_handle_type = 15;
// The stub provider's refusal for system processes.
constexpr ZvStatus stub_refusal = static_cast<ZvStatus>(9);

void system_init(SettingsManager& manager) { manager.system().open(); }
void system_deinit(SettingsManager& manager) { manager.system().close(); }
ZvStatus system_open(ZvSettingsSession* session, ZvProcessId) {
  session->provider_word = 0;
  return kzv_ok;
}
ZvStatus system_close(ZvSettingsSession*) { return kzv_ok; }
// The store fails unless size matches the setting exactly, so the length on success is simply
// size.
ZvStatus system_get(ZvSettingsSession* session, uint16_t id, void* buffer, uint16_t size,
                    uint16_t* out_length) {
  const ZvStatus status = session->manager->system().get(id, buffer, size);
  if (out_length != nullptr) *out_length = status == kzv_ok ? size : 0;
  return status;
}
ZvStatus system_put(ZvSettingsSession* session, uint16_t id, const void* value, uint16_t size) {
  return session->manager->system().put(id, value, size);
}
ZvStatus system_reserved1(ZvSettingsSession*) { return kzv_not_needed; }
ZvStatus system_reserved2(ZvSettingsSession*) { return static_cast<ZvStatus>(12); }
ZvStatus system_reserved3(ZvSettingsSession*) { return kzv_access_denied; }

// Never succeeds, so open() on the stub takes its undo path: a system process gets -9, another
// process the negated kzv_invalid_param.
ZvStatus stub_open(ZvSettingsSession*, ZvProcessId owner) {
  return zv_is_system_process(owner) ? stub_refusal : kzv_invalid_param;
}
ZvStatus stub_refuse(ZvSettingsSession*) { return stub_refusal; }
ZvStatus stub_get(ZvSettingsSession*, uint16_t, void*, uint16_t, uint16_t*) { return stub_refusal; }
ZvStatus stub_put(ZvSettingsSession*, uint16_t, const void*, uint16_t) { return stub_refusal; }

constexpr ZvSettingsProviderOps s_system_provider{
    kzv_settings_provider_system, system_init, system_deinit, system_open, system_close,
    system_get, system_put, system_reserved1, system_reserved2, system_reserved3};

// The null init is why SettingsManager::init() tests the pointer before calling it.
constexpr ZvSettingsProviderOps s_stub_provider{
    kzv_settings_provider_stub, nullptr, nullptr, stub_open, stub_refuse,
    stub_get, stub_put, stub_refuse, stub_refuse, stub_refuse};

}  // namespace

void SettingsManager::init() {
  // A repeated init() keeps the existing table, and with it the handles already given out.
  if (!m_table_ready) {
    ZV_VERIFY(Zv_Handle_Init(&m_table, m_slots.data(), kzv_settings_session_count, 2,
                             kzv_settings_session_count, false, "StgMgr") == kzv_ok);
    m_table_ready = true;
  }
  {
    SettingsGuard guard(m_mutex);
    // The handle destructor and the channel callback receive just a session pointer; this back
    // pointer is how they find the mutex.
    for (ZvSettingsSession& session : m_sessions) session.manager = this;
  }
  if (s_stub_provider.init != nullptr) s_stub_provider.init(*this);
  // Runs with the mutex free: opening the store migrates old values through put(), which posts
  // change notices.
  s_system_provider.init(*this);
}

int32_t SettingsManager::open(uint32_t provider_id, int32_t queue) {
  const ZvProcessId owner = Zv_Vos_ProcessGetCurrentId();
  // Held to the end, because the slot is marked in use only in the last step; without it two
  // callers could pick the same slot.
  SettingsGuard guard(m_mutex);
  ZvSettingsSession* session = nullptr;
  for (ZvSettingsSession& candidate : m_sessions) {
    if ((candidate.flags & session_in_use) == 0) {
      session = &candidate;
      break;
    }
  }
  if (session == nullptr) return 0;
  session->owner = owner;
  const ZvSettingsProviderOps* provider =
      provider_id == kzv_settings_provider_stub     ? &s_stub_provider
      : provider_id == kzv_settings_provider_system ? &s_system_provider
                                                    : nullptr;
  // The in-use bit is still clear, so the slot remains free without any cleanup.
  if (provider == nullptr) return -1;
  session->provider = provider;
  session->channel = 0;
  if (queue > 0) {
    const int32_t channel = Zv_Vos_MsgChannelOpen(queue, kzv_msg_settings, channel_released,
                                                  session);
    // Zero counts as a refusal too. The channel field is still 0 here, so the provider is all
    // there is to undo.
    if (channel <= 0) {
      session->provider = nullptr;
      return channel;
    }
    session->channel = channel;
  }
  ZvStatus status = provider->open_session(session, owner);
  if (status == kzv_ok) {
    const ZvHandle handle = Zv_Handle_Create(&m_table, session, owner, session_handle_type,
                                             false, destroy_session);
    // The slot becomes taken only now that a handle exists to free it again.
    if (handle > 0) {
      session->flags |= session_in_use;
      session->handle = handle;
      return handle;
    }
    // A failed create returns a negated status. It is made positive here because the shared exit
    // negates it once more: -5 becomes 5 and leaves as -5.
    status = static_cast<ZvStatus>(-handle);
  }
  // Undo the half-made session; the slot stays free.
  ZV_VERIFY((session->flags & session_in_use) == 0);
  // Also reached when open_session itself refused, so a provider's close_session must cope with a
  // session that never opened.
  static_cast<void>(provider->close_session(session));
  if (session->channel != 0) static_cast<void>(Zv_Vos_MsgChannelClose(session->channel));
  session->channel = 0;
  session->provider = nullptr;
  return -static_cast<int32_t>(status);
}

// Registered as the handle's destructor, so close() and a deletion by the handle table share this
// cleanup. It finds the manager through the session, as it gets no other context.
ZvStatus SettingsManager::destroy_session(void* resource) {
  ZvSettingsSession* session = static_cast<ZvSettingsSession*>(resource);
  SettingsGuard guard(session->manager->m_mutex);
  if (session->provider != nullptr) static_cast<void>(session->provider->close_session(session));
  if (session->channel != 0) static_cast<void>(Zv_Vos_MsgChannelClose(session->channel));
  session->channel = 0;
  session->provider = nullptr;
  // From here open() may reuse the slot, which is why the provider and channel are dealt with
  // first, under the same guard.
  session->flags &= static_cast<uint8_t>(~session_in_use);
  session->handle = 0;
  return kzv_ok;
}

// Forgets the channel but leaves the session open: reads and writes go on, and notify_change()
// passes it over.
void SettingsManager::channel_released(void* user_data) {
  ZvSettingsSession* session = static_cast<ZvSettingsSession*>(user_data);
  SettingsGuard guard(session->manager->m_mutex);
  session->channel = 0;
}

// Takes no mutex itself; destroy_session() does so when the handle goes.
ZvStatus SettingsManager::close(ZvHandle handle) {
  return Zv_Handle_Delete(&m_table, handle, Zv_Vos_ProcessGetCurrentId());
}

ZvSettingsSession* SettingsManager::session_of_caller(ZvHandle handle) {
  return static_cast<ZvSettingsSession*>(
      Zv_Handle_Get(&m_table, handle, Zv_Vos_ProcessGetCurrentId(), session_handle_type));
}

// The session's provider, looked up under the mutex; the provider's call runs after it is
// released, so that a write's notice is not posted while the mutex is held.
const ZvSettingsProviderOps* SettingsManager::provider_of(ZvHandle handle,
                                                          ZvSettingsSession*& out_session) {
  SettingsGuard guard(m_mutex);
  out_session = session_of_caller(handle);
  return out_session != nullptr ? out_session->provider : nullptr;
}

// A null provider stands for a handle that did not resolve to a session of the caller.
ZvStatus SettingsManager::get(ZvHandle handle, uint16_t id, void* buffer, uint16_t size,
                              uint16_t* out_length) {
  ZvSettingsSession* session = nullptr;
  const ZvSettingsProviderOps* provider = provider_of(handle, session);
  if (provider == nullptr) return kzv_index_out_of_range;
  return provider->get(session, id, buffer, size, out_length);
}

ZvStatus SettingsManager::put(ZvHandle handle, uint16_t id, const void* value, uint16_t size) {
  ZvSettingsSession* session = nullptr;
  const ZvSettingsProviderOps* provider = provider_of(handle, session);
  if (provider == nullptr) return kzv_index_out_of_range;
  return provider->put(session, id, value, size);
}

void SettingsManager::notify_change(uint16_t id) {
  // Channels are copied out under the mutex and sent to after it; a session closed in between
  // leaves a channel handle that the send refuses.
  std::array<int32_t, kzv_settings_session_count> channels{};
  {
    SettingsGuard guard(m_mutex);
    for (size_t i = 0; i < m_sessions.size(); ++i) {
      // Slots that are free keep the 0 they were initialised with, which the send loop reads as no
      // channel.
      if ((m_sessions[i].flags & session_in_use) != 0) channels[i] = m_sessions[i].channel;
    }
  }
  for (int32_t channel : channels) {
    // A full or vanished queue does not stop the others' notices.
    if (channel != 0) {
      static_cast<void>(Zv_Vos_MsgChannelSend(channel, kzv_msg_settings, 0, 0, &id, sizeof id));
    }
  }
}

void SettingsManager::on_change_message(const ZvVosQueueMsg& message) {
  uint32_t id = 0;
  // The id is posted as 4 bytes, so a shorter payload is dropped rather than read past its end.
  if (message.payload_length < sizeof id) return;
  std::memcpy(&id, message.payload, sizeof id);
  notify_change(static_cast<uint16_t>(id));
}

}  // namespace zv::services
