/*
 * Filters exercise-detection events and posts those that pass to the one registered listener. The
 * enables and the packed listener word are atomics, so no lock is needed between registering and
 * triggering. The plain functions at the end forward to the instance from the().
 */
#include "host/activity/exercise_detect.h"

#include "base/msg_types.h"
#include "host/support/device_support.h"

namespace zv::host {

void ExerciseDetect::register_listener(int32_t queue, uint32_t mask) {
  // The cast to uint32_t keeps a negative queue from sign-extending into the mask half. Queue 5
  // with mask 3 is stored as 0x0000000300000005.
  m_listener.store(static_cast<uint32_t>(queue) | (static_cast<uint64_t>(mask) << 32));
}

void ExerciseDetect::set_enables(bool pause_events, bool stop_events) {
  m_pause_enabled.store(pause_events);
  m_stop_enabled.store(stop_events);
}

int32_t ExerciseDetect::trigger(uint32_t event) {
  bool allowed = false;
  switch (event) {
    case kzv_run_detect_pause:
    case kzv_run_detect_unpause:
      allowed = m_pause_enabled.load();
      break;
    case kzv_run_detect_stop:
    case kzv_run_detect_resume:
      allowed = m_stop_enabled.load();
      break;
    case kzv_run_detect_run:
      allowed = true;
      break;
    default:
      break;
  }
  const uint64_t listener = m_listener.load();
  const auto queue = static_cast<int32_t>(static_cast<uint32_t>(listener));
  const auto mask = static_cast<uint32_t>(listener >> 32);
  // Unregistering stores queue 0 and mask 0, so this test also covers having no listener.
  if (allowed && queue > 0 && (mask & event) != 0) {
    return post(queue, kzv_msg_run_detect, static_cast<uint16_t>(event), 0);
  }
  return static_cast<int32_t>(event);
}

}  // namespace zv::host

ZvStatus Zv_ExerciseDetect_RegisterListener(int32_t queue, uint32_t mask) {
  zv::host::ExerciseDetect::the().register_listener(queue, mask);
  return kzv_ok;
}

ZvStatus Zv_ExerciseDetect_UnregisterListener() {
  zv::host::ExerciseDetect::the().unregister_listener();
  return kzv_ok;
}

int32_t Zv_ExerciseDetect_Trigger(uint32_t event) {
  return zv::host::ExerciseDetect::the().trigger(event);
}
