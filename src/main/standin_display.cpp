// Stand-in for the system services' display thread "Display" until that subsystem is built.
#include "base/runtime/init_tracking.h"
#include "main/standin.h"
#include "main/system_threads.h"

void Zv_ServiceDisplay_thread(void*) {
  zv::startup::standin_report_and_wait(kzv_init_stage_display);
}
