#include "services/startup/settings_readers.h"

namespace zv::services {

namespace {

constexpr uint32_t system_provider = 1;

}  // namespace

ZvStatus SessionSettingsReader::read(uint32_t id, void* out, uint32_t size) {
  uint16_t length = 0;
  return m_manager.get(m_session, static_cast<uint16_t>(id), out, static_cast<uint16_t>(size),
                       &length);
}

ZvStatus SessionSettingsReader::watch(int32_t queue) {
  m_session = m_manager.open(system_provider, queue);
  return m_session > 0 ? kzv_ok : kzv_error;
}

ZvStatus DirectSettingsReader::read(uint32_t id, void* out, uint32_t size) {
  return m_settings.get(id, out, static_cast<uint16_t>(size));
}

// The store's direct readers get no change notices; the idle policy reads its delay at start.
ZvStatus DirectSettingsReader::watch(int32_t) { return kzv_ok; }

}  // namespace zv::services
