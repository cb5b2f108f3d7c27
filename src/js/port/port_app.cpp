// The app-information calls of the port.

#include "appmgr/devbridge/debug_command.h"
#include "base/shims/public_shims.h"
#include "base/sys/debug_log.h"
#include "js/port/bramoport_app.h"
#include "js/port/port.h"

using zv::js::Port;

bool Zv_Bramoport_App_GetUuidString(char* text) {
  return text != nullptr && Zvpub_App_GetCurrentUuidString(text) == kzv_ok;
}

bool Zv_Bramoport_App_GetBuildId(char* text) {
  return text != nullptr && Zvpub_App_GetCurrentBuildIdString(text) == kzv_ok;
}

// The answer is true even when there is no framework or record to ask, and the result of the exit
// request is dropped.
bool Zv_Bramoport_App_Exit() {
  Port& port = Port::the();
  if (port.framework() != nullptr && port.record() != nullptr) {
    (void)port.framework()->exit_app(port.record()->app_context);
  }
  return true;
}

bool Zv_Bramoport_App_GetTimeoutEnabled() { return Zvsys_AppTimeout_GetEnabled() != 0; }

void Zv_Bramoport_App_SetTimeoutEnabled(bool enabled) {
  // A failure is only logged; the caller is not told.
  const ZvStatus status = Zvsys_AppTimeout_SetEnabled(enabled);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to set app timeout enabled [%d]", status);
  }
}

const char* Zv_Bramoport_App_GetLaunchArguments(uint32_t* kind) {
  if (kind == nullptr) return nullptr;
  *kind = 0;
  Port& port = Port::the();
  // The kind was already set to 0, so the caller can read it even when no arguments come back.
  // Only a null kind leaves nothing written.
  if (port.framework() == nullptr || port.record() == nullptr) return nullptr;
  return port.framework()->launch_arguments(port.record()->app_context, kind);
}
