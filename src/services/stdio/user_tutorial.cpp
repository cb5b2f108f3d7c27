/*
 * Keeps a small client table for tutorial events and leaves registration, sending and slot release
 * to the message manager, which works on m_context. init() has to run before the other calls,
 * because it creates the mutex they take. When a client's channel is released, m_release leads
 * back to released(), which returns the slot to the manager.
 */
#include "services/stdio/user_tutorial.h"

#include "base/msg_types.h"
#include "base/sys/assert.h"

namespace zv::services {

UserTutorial::UserTutorial(ZvVosChannelRelease release) : m_release(release) {
  m_context.client_count = static_cast<uint16_t>(m_clients.size());
  m_context.msg_type = kzv_msg_tutorial;
  m_context.module = module;
  // The context keeps a raw pointer into this object's own array, so the object must stay at its
  // address; its copy operations are deleted.
  m_context.clients = m_clients.data();
  m_context.change_callback = nullptr;
  m_context.system_only_mask = 0;
  m_context.allowed_mask = 0xFFFF;
  m_context.active_mask = 0;
}

void UserTutorial::init() {
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_lock, "user tutorial lock") == kzv_ok);
}

ZvStatus UserTutorial::register_client(int32_t queue) {
  vos::VosMutexGuard guard(m_lock);
  return Zvutil_MsgMgr_RegisterClient(&m_context, m_release, queue, 0);
}

ZvStatus UserTutorial::unregister_client(int32_t queue) {
  vos::VosMutexGuard guard(m_lock);
  return Zvutil_MsgMgr_UnregisterClient(&m_context, queue);
}

ZvStatus UserTutorial::send(uint16_t event, const void* payload, uint32_t length) {
  vos::VosMutexGuard guard(m_lock);
  return Zvutil_MsgMgr_Send(&m_context, event, payload, length);
}

void UserTutorial::released(void* slot) {
  // The mutex is recursive, so this also works when the release runs on a thread that is already
  // inside one of the calls above.
  vos::VosMutexGuard guard(m_lock);
  Zvutil_MsgMgr_ClientReleased(&m_context, static_cast<ZvutilMsgMgrClient*>(slot));
}

}  // namespace zv::services

namespace {

zv::services::UserTutorial& tutorial() { return zv::services::UserTutorial::the(); }

}  // namespace

void Zv_ServiceUserTutorial_Init() { tutorial().init(); }

ZvStatus Zv_ServiceUserTutorial_Register(int32_t queue) {
  return tutorial().register_client(queue);
}

ZvStatus Zv_ServiceUserTutorial_Unregister(int32_t queue) {
  return tutorial().unregister_client(queue);
}

ZvStatus Zv_ServiceUserTutorial_Send(uint16_t event, const void* payload, uint32_t length) {
  return tutorial().send(event, payload, length);
}

ZvStatus Zv_ServiceUserTutorial_Notify(const uint32_t* value, uint16_t event) {
  // The payload is the 4 bytes that value points to.
  return Zv_ServiceUserTutorial_Send(event, value, sizeof *value);
}
