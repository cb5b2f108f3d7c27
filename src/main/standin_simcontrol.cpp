// Stand-ins for the simulator host's websocket and control-server threads until the control
// server is built.
#include "base/sys/init_tracking.h"
#include "main/standin.h"
#include "main/system_threads.h"

void prv_websocket_thread(void*) { zv::startup::standin_report_and_wait(zv::startup::no_stage); }

void prv_sim_control_thread(void*) {
  zv::startup::standin_report_and_wait(kzv_init_stage_simcontrol);
}

void prv_sim_control_notification_thread(void*) {
  zv::startup::standin_report_and_wait(kzv_init_stage_simcontrol_notif);
}
