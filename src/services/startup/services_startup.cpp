#include "services/startup/services_startup.h"

#include "base/i18n/system_texts.h"
#include "base/util/no_destructor.h"
#include "host/support/device_support.h"
#include "host/simcontrol/sim_control_services.h"
#include "services/appcomm/app_comm_control_hooks.h"
#include "services/startup/control_hooks.h"
#include "services/startup/services_context.h"

namespace zv::services {

namespace {

// The string tables follow the locale setting.
LocaleCode read_locale_setting() {
  LocaleCode code = kzv_locale_en_us;
  if (ZvSystemSettings_Get(kzv_system_setting_locale, &code, sizeof code) != kzv_ok) {
    return kzv_locale_en_us;
  }
  return code;
}

}  // namespace

void register_hooks() {
  zv::i18n::set_locale_reader(read_locale_setting);
  host::set_goals_activity_updated_hook(Zvsys_Goals_ActivityUpdated);
  host::set_location_fix_state_hook(Zv_ServiceLocation_SetFixState);

  // The control server's requests for user data and sensor readings.
  UserDataRequests::install(&Context::the().user_data_requests());
  static NoDestructor<simcontrol::Services> s_control_hooks(
      UserDataRequests::with_hooks(simcontrol::services()));
  Zv_SimControl_SetServices(&*s_control_hooks);
  register_display_control_hooks();
  register_app_comm_control_hooks();
}

void set_service_queue(int32_t queue) {
  Context::the().settings_notices().set_service_queue(queue);
  Context::the().switchboard_host().set_service_queue(queue);
  // Activity may be reported before the service thread has started the idle policy.
  Context::the().idle().set_service_queue(queue);
  // The companion link's send throttle fires on the service thread.
  static_cast<void>(Context::the().app_comm().set_timer_queue(queue));
}

}  // namespace zv::services
