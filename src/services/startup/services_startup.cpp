/*
 * Gives the host two service entry points as callbacks, so that host code can call up into
 * services.
 */
#include "services/startup/services_startup.h"

#include "host/support/device_support.h"
#include "services/goals/goals.h"
#include "services/location/location.h"

namespace zv::services {

void register_hooks() {
  host::set_goals_activity_updated_hook(Zvsys_Goals_ActivityUpdated);
  host::set_location_fix_state_hook(Zv_ServiceLocation_SetFixState);
}

}  // namespace zv::services
