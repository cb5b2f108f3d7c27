// Stand-in for the developer bridge's thread "DeveloperBridge" until app management is built.
#include "base/runtime/init_tracking.h"
#include "main/standin.h"
#include "main/system_threads.h"

void prv_developer_bridge_thread(void*) {
  zv::startup::standin_report_and_wait(kzv_init_stage_devbridge);
}
