/*
 * Keeps the control server's front end informed about installed and running apps. Registry and
 * launcher messages pass through the two handlers at the end to AppStatusNotices, which turns the
 * relevant ones into "app.status" notifications. It shares a table of descriptors by local id
 * between those notices, so that an app already gone from the registry can still be described. The
 * hooks answer the front end's own requests straight from the registry.
 */
#include "appmgr/frontend/app_control_hooks.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "appmgr/pkgmgr/pkg_mgr.h"
#include "appmgr/registry/app_registry_api.h"
#include "base/codec/json_writer.h"
#include "base/msg_types.h"
#include "base/sys/debug_log.h"
#include "host/simcontrol/sim_control_server.h"
#include "host/simcontrol/sim_control.h"
#include "host/simcontrol/sim_control_services.h"

namespace zv::appmgr {

namespace {

constexpr uint32_t notice_size = 256;
constexpr uint16_t launcher_app_state = 101;
constexpr uint32_t state_stopped = 0;
constexpr uint32_t state_started = 5;
constexpr uint32_t state_exited = 7;
constexpr uint32_t first_system_process = 112;
constexpr uint32_t last_system_process = 126;

struct RegistryNotice {
  uint16_t subtype;
  const char* status;
};
// Subtypes missing from this table are ignored. The start of a removal, not its end, is what the
// front end hears as "uninstalled".
constexpr RegistryNotice registry_notices[] = {
    {kzv_appmgr_msg_installed, "installed"},
    {kzv_appmgr_msg_removal_start, "uninstalled"},
    {kzv_appmgr_msg_updated, "upgraded"},
};

// The result says whether the registry answered; `built_in` is left untouched when it did not, so
// callers must test the result first.
bool is_built_in(uint32_t local_id, bool& built_in) {
  uint8_t flag = 0;
  if (Zvsys_Appmgr_IsBuiltIn(local_id, &flag) != kzv_ok) return false;
  built_in = flag != 0;
  return true;
}

// {"status": status, "app": descriptor} or {"app": descriptor, "status": status}.
void send_app_status(const char* status, const char* descriptor, bool status_first) {
  char params[notice_size] = {};
  bool fits = Zvutil_Json_OpenObject(params, sizeof params, nullptr, false) != 0;
  if (status_first) {
    fits = fits && Zvutil_Json_AddString(params, sizeof params, "status", status, false) != 0 &&
           Zvutil_Json_AddRaw(params, sizeof params, "app", descriptor, true) != 0;
  } else {
    // The descriptor is already a JSON object, so it goes in raw; adding it as a string would
    // quote it.
    fits = fits && Zvutil_Json_AddRaw(params, sizeof params, "app", descriptor, false) != 0 &&
           Zvutil_Json_AddString(params, sizeof params, "status", status, true) != 0;
  }
  fits = fits && Zvutil_Json_CloseObject(params, sizeof params) != 0;
  // A notification that does not fit is dropped whole, so the front end never receives cut-off
  // JSON.
  if (!fits) {
    Zv_DebugLog_Print(kzv_log_error, "app.status for %s does not fit", status);
    return;
  }
  Zv_SimControl_SendNotification("app.status", params);
}

ZvStatus registry_register(int32_t queue) { return Zvsys_Appmgr_RegisterClient(queue); }

ZvStatus local_id_of(const simcontrol::Uuid& uuid, uint32_t* local_id) {
  ZvUuid value{};
  std::memcpy(value.bytes, uuid.data(), sizeof value.bytes);
  return Zvsys_Appmgr_GetLocalIdByUuid(&value, local_id);
}

}  // namespace

void AppStatusNotices::remember(uint32_t local_id, const ZvUuid& uuid, const char* descriptor) {
  // An app with an id beyond the table is not cached, so its removal can be told only while the
  // registry still describes it.
  if (local_id >= m_known.size()) return;
  KnownApp& known = m_known[local_id];
  known.valid = true;
  known.uuid = uuid;
  std::snprintf(known.descriptor, sizeof known.descriptor, "%s", descriptor);
}

// Searches by UUID because a finished removal leaves no local id to look up. The entry is cleared
// once copied, so a second call for the same app answers false.
bool AppStatusNotices::forget(const ZvUuid& uuid, char (&descriptor)[descriptor_size]) {
  for (KnownApp& known : m_known) {
    if (known.valid && std::memcmp(&known.uuid, &uuid, sizeof uuid) == 0) {
      std::memcpy(descriptor, known.descriptor, sizeof descriptor);
      known = KnownApp{};
      return true;
    }
  }
  return false;
}

// Appends to the text already in `buffer`, which must therefore be a terminated string, empty for
// a descriptor on its own. `comma` puts a separator before the object when it follows another
// array element.
ZvStatus write_app_descriptor(char* buffer, uint32_t size, uint32_t local_id, bool comma) {
  ZvUuid uuid{};
  uint64_t build_id = 0;
  char name[32] = {};
  if (Zvsys_Appmgr_GetUuid(local_id, &uuid) != kzv_ok ||
      Zvsys_Appmgr_GetBuildId(local_id, &build_id) != kzv_ok) {
    return kzv_error;
  }
  const ZvStatus name_status = Zvsys_Appmgr_GetName(local_id, name);
  // An app without a name is still described, just without the "name" member.
  if (name_status != kzv_ok && name_status != kzv_kv_key_not_found) return kzv_error;
  char uuid_text[kzv_uuid_text_size] = {};
  Zvutil_Uuid_ToString(&uuid, uuid_text);
  char build_text[17] = {};
  std::snprintf(build_text, sizeof build_text, "%016" PRIX64, build_id);

  // Written whole or not at all.
  const size_t before = std::strlen(buffer);
  bool fits = Zvutil_Json_OpenObject(buffer, size, nullptr, comma) != 0 &&
              Zvutil_Json_AddString(buffer, size, "uuid", uuid_text, false) != 0 &&
              Zvutil_Json_AddString(buffer, size, "buildID", build_text, true) != 0;
  if (name_status == kzv_ok) {
    fits = fits && Zvutil_Json_AddString(buffer, size, "name", name, true) != 0;
  }
  fits = fits && Zvutil_Json_CloseObject(buffer, size) != 0;
  if (fits) return kzv_ok;
  // Cuts the text back to its earlier length: with 40 characters before the call, the terminator
  // returns to index 40 and the earlier entries survive.
  buffer[before] = '\0';
  return kzv_buffer_too_small;
}

// Builds an object with an "apps" array and, when an app is in front, a "foreground" descriptor.
// The text is complete only when the answer is kzv_ok; an error can leave a partial object behind.
ZvStatus build_apps_status(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return kzv_invalid_param;
  buffer[0] = '\0';
  if (Zvutil_Json_OpenObject(buffer, size, nullptr, false) == 0 ||
      Zvutil_Json_OpenArray(buffer, size, "apps", false) == 0) {
    return kzv_buffer_too_small;
  }
  uint32_t id = 0;
  ZvStatus status = Zvsys_Appmgr_GetFirstInstalledApp(&id);
  bool comma = false;
  while (status == kzv_ok) {
    bool built_in = false;
    if (!is_built_in(id, built_in)) return kzv_error;
    if (!built_in) {
      const ZvStatus written = write_app_descriptor(buffer, size, id, comma);
      if (written != kzv_ok) return written;
      // Set only after an app has been written, so built-in apps skipped at the start do not cause
      // a leading comma.
      comma = true;
    }
    status = Zvsys_Appmgr_GetNextInstalledApp(id, &id);
  }
  // The end of the walk, or an empty registry.
  if (status != kzv_appmgr_no_app && status != kzv_end_of_list) return status;
  if (Zvutil_Json_CloseArray(buffer, size) == 0) return kzv_buffer_too_small;
  const auto foreground_hook = simcontrol::SimControlServer::the().services().app_foreground;
  // Without a hook, 127 stands in; it lies outside the 1..126 range tested next, so "foreground"
  // is left out.
  const uint32_t foreground = foreground_hook != nullptr ? foreground_hook() : 127;
  if (foreground >= 1 && foreground <= last_system_process) {
    // Built in a buffer of its own because the object has to be added under a key, which
    // write_app_descriptor cannot write.
    char descriptor[AppStatusNotices::descriptor_size] = {};
    const ZvStatus written =
        write_app_descriptor(descriptor, sizeof descriptor, foreground, false);
    if (written != kzv_ok) return written;
    if (Zvutil_Json_AddRaw(buffer, size, "foreground", descriptor, true) == 0) {
      return kzv_buffer_too_small;
    }
  }
  if (Zvutil_Json_CloseObject(buffer, size) == 0) return kzv_buffer_too_small;
  return kzv_ok;
}

ZvStatus uninstall_app(uint32_t local_id) {
  // An app in the foreground is asked to close first (without waiting for it).
  const simcontrol::Services& hooks = simcontrol::SimControlServer::the().services();
  if (hooks.app_foreground != nullptr && hooks.app_stop != nullptr &&
      hooks.app_foreground() == local_id) {
    (void)hooks.app_stop(local_id);
  }
  const ZvStatus status = Zvsys_Appmgr_RemoveApp(local_id);
  // The finish notice is sent only after a successful removal, and its status then becomes the
  // answer.
  if (status != kzv_ok) return status;
  return Zvsys_Appmgr_NotifyInstallFinished();
}

void AppStatusNotices::on_registry_notice(uint16_t subtype, const uint8_t* payload,
                                          uint8_t length) {
  const char* status = nullptr;
  for (const RegistryNotice& notice : registry_notices) {
    if (notice.subtype == subtype) status = notice.status;
  }
  if (status == nullptr) return;
  ZvAppmgrMsg message{};
  // Shorter payloads are dropped before the copy, which would otherwise read past their end.
  if (payload == nullptr || length < sizeof message) return;
  std::memcpy(&message, payload, sizeof message);
  uint32_t local_id = 0;
  char descriptor[descriptor_size] = {};
  // Both steps must succeed: an app that is found but cannot be described counts as not
  // registered.
  const bool registered =
      Zvsys_Appmgr_GetLocalIdByUuid(&message.uuid, &local_id) == kzv_ok &&
      write_app_descriptor(descriptor, sizeof descriptor, local_id, false) == kzv_ok;
  const bool removal = subtype == kzv_appmgr_msg_removal_start;
  // An install or update refreshes the cached descriptor, including its build id. A removal must
  // not store the entry again.
  if (registered && !removal) remember(local_id, message.uuid, descriptor);
  // A removal that finished before its notice is handled is told with the descriptor the
  // front end knew; an app gone before anything was known of it is skipped.
  char known[descriptor_size] = {};
  // The subtype is tested first so that an install or update does not erase the entry just stored.
  // A removal clears it even when the live descriptor is the one sent.
  const bool was_known = removal && forget(message.uuid, known);
  if (!registered && !was_known) {
    Zv_DebugLog_Print(kzv_log_warning, "app.status %s: app %u is no longer registered", status,
                      message.local_id);
    return;
  }
  send_app_status(status, registered ? descriptor : known, true);
}

void AppStatusNotices::on_launcher_notice(uint16_t subtype, const uint8_t* payload,
                                          uint8_t length) {
  uint32_t words[2] = {};
  // The payload starts with two 32-bit words, the app id and then its state, so at least 8 bytes
  // are required.
  if (subtype != launcher_app_state || payload == nullptr || length < sizeof words) return;
  std::memcpy(words, payload, sizeof words);
  const uint32_t app_id = words[0];
  const uint32_t state = words[1];
  if (state != state_started && state != state_stopped && state != state_exited) return;
  // Both ends are included: 112 and 126 are dropped here, while 111 goes on to the built-in check.
  if (app_id >= first_system_process && app_id <= last_system_process) return;
  bool built_in = false;
  // An app the registry cannot answer for is dropped just like a built-in one.
  if (!is_built_in(app_id, built_in) || built_in) return;
  if (state == state_started) {
    StartedApp started;
    if (write_app_descriptor(started.descriptor, sizeof started.descriptor, app_id, false) !=
        kzv_ok) {
      Zv_DebugLog_Print(kzv_log_warning, "app.status started: app %u has no descriptor",
                        app_id);
      return;
    }
    started.local_id = app_id;
    // Replaced only once the new descriptor is complete, so a failed start leaves the previous app
    // in place. Keeping the text lets the stop be told without asking the registry again.
    m_started = started;
    send_app_status("started", m_started.descriptor, false);
    return;
  }
  // A stop is reported only for the app whose start was last recorded; an id of 0 never matches.
  if (app_id == m_started.local_id && m_started.local_id != 0) {
    send_app_status("stopped", m_started.descriptor, false);
  }
}

void AppStatusNotices::remember_installed() {
  uint32_t id = 0;
  for (ZvStatus status = Zvsys_Appmgr_GetFirstInstalledApp(&id); status == kzv_ok;
       status = Zvsys_Appmgr_GetNextInstalledApp(id, &id)) {
    ZvUuid uuid{};
    char descriptor[descriptor_size] = {};
    // An app that cannot be described is skipped and the walk goes on, whereas build_apps_status
    // gives up on the first such app.
    if (Zvsys_Appmgr_GetUuid(id, &uuid) == kzv_ok &&
        write_app_descriptor(descriptor, sizeof descriptor, id, false) == kzv_ok) {
      remember(id, uuid, descriptor);
    }
  }
}

void handle_registry_notice(uint16_t /*type*/, uint16_t subtype, uint32_t /*value*/,
                            const uint8_t* payload, uint8_t length) {
  AppStatusNotices::the().on_registry_notice(subtype, payload, length);
}

void handle_launcher_notice(uint16_t /*type*/, uint16_t subtype, uint32_t /*value*/,
                            const uint8_t* payload, uint8_t length) {
  AppStatusNotices::the().on_launcher_notice(subtype, payload, length);
}

void fill_app_hooks(simcontrol::Services& hooks) {
  hooks.app_local_id = local_id_of;
  hooks.app_build_id = Zvsys_Appmgr_GetBuildId;
  hooks.app_uninstall = uninstall_app;
  hooks.apps_status = build_apps_status;
  hooks.app_registry_register = registry_register;
}

void connect_app_notices(simcontrol::SimControlServer& server) {
  // Fills the table before the handlers are attached, so that a removal arriving first can still
  // be told for an app installed earlier.
  AppStatusNotices::the().remember_installed();
  (void)server.set_event_handler(kzv_msg_appmgr, handle_registry_notice);
  (void)server.set_event_handler(kzv_msg_launcher, handle_launcher_notice);
}

}  // namespace zv::appmgr
