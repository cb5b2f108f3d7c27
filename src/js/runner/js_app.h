#pragma once
// The JavaScript app runner: the entry of every app the launcher starts. It completes the app
// descriptor from the manifest, wraps each app callback in a guard that calls nothing once the
// app met a fatal error (it then only waits for the launcher's exit), runs the GUI app, and
// hands every system message to the part of the framework that owns it. The app's main file
// runs once, at its first foreground notice.
//
// One JavaScript app runs at a time: the descriptors and the run's manifest data are
// process-wide, set and cleared on the app's thread.

#include <cstdint>

#include "gui/app/gui_app.h"

// The runner's part of the app's private block.
struct ZvJsAppPrivate {
  uint8_t started;  // the main file has run
  const char* main_path;
  uint32_t launch_argument_count;
  char** launch_arguments;
};

// The process manager's entry (argv[0] is the app id, the launch strings follow): 0.
int Zv_JsApp_Run(int argc, char** argv);

// 0; 3 when the manifest cannot be used (the reason is reported and the app closed).
int32_t Zv_JsApp_InitDescriptor(ZvGuiAppDescriptor* descriptor);

// The message switch: 8 for every message.
uint32_t Zv_JsApp_HandleMessage(ZvGuiAppContext* app, uint16_t type, uint16_t subtype,
                                const void* payload);

// Runs the main file (relative to the app's assets) and reports an uncaught error.
void Zv_JsApp_RunMain(const char* main_path);
