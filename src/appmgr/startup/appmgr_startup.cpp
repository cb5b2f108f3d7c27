/*
 * Passes one hook table through three modules' fillers, and later gives the public app calls the
 * context's registry adapter before connecting the app notices to the server.
 */
#include "appmgr/startup/appmgr_startup.h"

#include "appmgr/devbridge/devbridge_api.h"
#include "appmgr/filexfer/filexfer_control_hooks.h"
#include "appmgr/frontend/app_control_hooks.h"
#include "appmgr/startup/appmgr_context.h"

namespace zv::appmgr {

void fill_control_hooks(simcontrol::Services& hooks) {
  fill_file_transfer_hooks(hooks);
  fill_devbridge_hooks(hooks);
  fill_app_hooks(hooks);
}

void connect_front_end(Context& appmgr, simcontrol::SimControlServer& server) {
  appmgr.public_app_calls().set_apps(&appmgr.registry_apps());
  connect_app_notices(server);
}

}  // namespace zv::appmgr
