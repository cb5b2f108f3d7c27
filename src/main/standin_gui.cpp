// Stand-in for the GUI shell's thread "GUI" until that subsystem is built.
#include "base/runtime/init_tracking.h"
#include "main/standin.h"
#include "main/system_threads.h"

void Zv_Gui_RunThread(void*) { zv::startup::standin_report_and_wait(kzv_init_stage_gui); }
