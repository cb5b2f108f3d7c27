#pragma once
// Automatic exercise detection: events 1 pause, 2 unpause, 4 stop, 8 resume and 16 run,
// triggered from the test console and sent to the one listener whose mask holds the event's
// bit (type 68, subtype the event). Pause and unpause go out only while the pause enable is
// set, stop and resume only while the stop enable is set; run always may.

#include <atomic>
#include <cstdint>

#include "base/status.h"

inline constexpr uint32_t kzv_run_detect_pause = 1;
inline constexpr uint32_t kzv_run_detect_unpause = 2;
inline constexpr uint32_t kzv_run_detect_stop = 4;
inline constexpr uint32_t kzv_run_detect_resume = 8;
inline constexpr uint32_t kzv_run_detect_run = 16;

// Statuses: 0.
ZvStatus Zv_ExerciseDetect_RegisterListener(int32_t queue, uint32_t mask);
ZvStatus Zv_ExerciseDetect_UnregisterListener();
// The send's status when the event went out, otherwise the event value.
int32_t Zv_ExerciseDetect_Trigger(uint32_t event);

namespace zv::host {

class ExerciseDetect {
 public:
  static ExerciseDetect& the();

  void register_listener(int32_t queue, uint32_t mask);
  void unregister_listener() { register_listener(0, 0); }
  // The clients of detection switch the two event groups on.
  void set_enables(bool pause_events, bool stop_events);
  int32_t trigger(uint32_t event);

 private:
  // Queue in the low 32 bits, mask in the high ones, so both change together.
  std::atomic<uint64_t> m_listener{0};
  std::atomic<bool> m_pause_enabled{false};
  std::atomic<bool> m_stop_enabled{false};
};

}  // namespace zv::host
