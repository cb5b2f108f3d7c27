#pragma once
// The app registry: every app the system knows, kept as properties in key/value store 114
// under id * 64 + property, with a 52-byte header (key 8191) of the installed, incomplete
// and update-pending ids. Library code on its callers' threads.
//
// Locking: "AppMgr" (m_mgr) guards the header and the sequence of an install or removal and
// the client list; "AppProp" (m_prop) guards property reads and writes and the cache. Both
// are recursive; "AppMgr" is taken before "AppProp". An install holds "AppMgr" from its begin
// step to its register step (or the error step), so those steps pair the C calls by hand.
// Announcements go out from a copy of the client list, never with "AppProp" held, and a step
// that waits for an answer does so before it takes "AppMgr".

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "appmgr/bundle/app_bundle_api.h"
#include "appmgr/registry/appmgr_types.h"
#include "base/i18n/locale_codes.h"
#include "base/installable.h"
#include "base/result.h"
#include "base/status.h"
#include "base/vos/handle_table.h"
#include "base/vos/sync.h"

namespace zv::appmgr {

enum class ClientRole { Listens, Answers };

// How long announcements may hold their sender up.
struct AnnouncementTimings {
  uint32_t reply_timeout_ms = 30000;  // an answering subscriber that says nothing
  uint32_t send_tries = 200;          // a full subscriber queue: tries ...
  uint32_t retry_interval_ms = 25;    // ... this far apart, then it is skipped
};

// Side effects of a finished install outside the registry: the clock face the user chose
// becomes the active one when it is (re)installed. Tests pass their own.
using ClockfaceHook = void (*)(const ZvUuid& uuid);
void settings_clockface_hook(const ZvUuid& uuid);

struct RegistryOptions {
  AnnouncementTimings timings{};
  ClockfaceHook clockface = settings_clockface_hook;
  // The read-only folder whose files become app 111's assets.
  const char* builtin_source = "/Resources/builtin/111/";
};

// Makes the base's Zvutil_Uuid_FromLocalId and Zvutil_Uuid_ToLocalId answer from the current
// registry.
void install_uuid_registry();

// One record of the built-in app table.
struct BuiltinApp {
  const char* name;
  ZvUuid uuid;
  uint32_t local_id;
  uint64_t build_id;
  ZvAppVersion version;
  uint32_t bundle_type;
  uint8_t is_js;
};

// The one built-in app of this build: the JavaScript runner's clock face, id 111.
const BuiltinApp& builtin_app();

class AppRegistry : public Installable<AppRegistry> {
 public:
  explicit AppRegistry(RegistryOptions options = {});
  ~AppRegistry();  // deletes the reply queue and closes store 114
  AppRegistry(const AppRegistry&) = delete;
  AppRegistry& operator=(const AppRegistry&) = delete;

  // The registry the C entry points use (installed()): the app-management context's once its
  // start-up step ran, or a test's while installed.
  // Zvsys_Appmgr_Init: installs the installed app-management context's registry and starts it.
  static ZvStatus start_process();

  // Start-up on the current file tree; 0, every failure fatal. Runs before any other caller,
  // resets the guarded state before its locks exist, and holds them across its steps.
  ZvStatus init() NO_THREAD_SAFETY_ANALYSIS;

  // Storage.
  ZvStatus config(ZvAppmgrConfig& out);
  ZvStatus set_config(ZvAppmgrConfig value);
  void lock() ACQUIRE(m_mgr);
  void unlock() RELEASE(m_mgr);
  ZvStatus write_text(uint32_t id, ZvAppProperty property, const char* text, uint32_t limit);
  ZvStatus write_flag(uint32_t id, ZvAppProperty property, bool flag);
  ZvStatus write_version(uint32_t id, const ZvAppVersion& version);
  ZvStatus write_build_id(uint32_t id, uint64_t build_id);
  ZvStatus write_bundle_type(uint32_t id, uint32_t type);
  ZvStatus write_uuid(uint32_t id, const ZvUuid& uuid);
  ZvStatus write_locales(uint32_t id, std::span<const LocaleCode> codes);
  ZvStatus delete_display_names(uint32_t id);
  ZvStatus set_api_requirement(uint32_t id, const ZvAppApiRequirement& entry, uint32_t index);
  ZvStatus write_permissions(uint32_t id, const ZvAppPermissions& record);
  ZvStatus write_named_permissions(uint32_t id, const ZvAppNamedPermissions& record);
  ZvStatus append_display_name(uint32_t id, LocaleCode locale, const char* text);
  ZvStatus display_name_by_locale(uint32_t id, LocaleCode locale, std::span<char, 31> out);
  ZvStatus delete_app_directories(uint32_t id);
  // Removes every file and folder below the app's cache folder.
  void empty_cache(uint32_t id);

  // Announcements and subscribers.
  ZvStatus send_messages(ZvAppmgrMsgType message, const ZvUuid* uuid, uint32_t local_id,
                         uint32_t bundle_type, bool wait);
  ZvStatus register_client(int32_t queue, ClientRole role);
  ZvStatus unregister_client(int32_t queue);
  int32_t response_queue() const { return m_reply_queue; }
  ZvStatus notify_install_finished();

  // Queries.
  ZvStatus first_installed(uint32_t& out) { return next_in_set(SetKind::Installed, 0, out); }
  ZvStatus next_installed(uint32_t id, uint32_t& out);
  ZvStatus first_incomplete(uint32_t& out) { return next_in_set(SetKind::Incomplete, 0, out); }
  ZvStatus next_incomplete(uint32_t id, uint32_t& out);
  ZvStatus installed_apps(ZvBitset128& out);
  ZvStatus local_id_by_uuid(const ZvUuid* uuid, uint32_t* out);
  ZvStatus name(uint32_t id, std::span<char, 31> out);
  ZvStatus display_name(uint32_t id, std::span<char, 31> out);
  ZvStatus uuid(uint32_t id, ZvUuid& out);
  ZvStatus version(uint32_t id, ZvAppVersion& out);
  ZvStatus build_id(uint32_t id, uint64_t& out);
  ZvStatus build_id_with_sideloaded_flag(uint32_t id, uint64_t& out);
  ZvStatus bundle_type(uint32_t id, uint8_t& out);
  ZvStatus is_js(uint32_t id, uint8_t& out);
  ZvStatus is_sideloaded(uint32_t id, uint8_t& out);
  ZvStatus is_built_in(uint32_t id, uint8_t& out);
  ZvStatus set_sideloaded(uint32_t id, bool flag) {
    return write_flag(id, kzv_appprop_sideloaded, flag);
  }
  ZvStatus api_requirement(uint32_t id, ZvAppApiRequirement* out, uint32_t index);
  ZvStatus assets_path(uint32_t id, std::span<char, 127> out);
  ZvStatus icon_file(uint32_t id, std::span<char, 128> out);
  ZvStatus wipe_color(uint32_t id, std::span<char, 8> out);
  bool has_system_permission(uint32_t id, uint32_t permission);
  bool has_named_permission(uint32_t id, uint32_t permission);
  ZvStatus for_each_app(ZvAppmgrForEachFn callback, void* user_data);

  // Install and removal.
  ZvStatus is_bundle_installed(ZvAppBundle* bundle, uint8_t& out);
  ZvStatus has_incomplete_apps(uint8_t& out);
  ZvStatus clean();
  ZvStatus allocate_local_id(ZvAppBundle* bundle, uint32_t& out);
  // The install holds m_mgr from this step to the register step (or the error step, which
  // releases every hold): a hold across calls, which the analysis cannot follow.
  ZvStatus begin_install(ZvAppBundle* bundle, uint32_t id) NO_THREAD_SAFETY_ANALYSIS;
  ZvStatus install_to_flash(ZvAppBundle* bundle, uint32_t id);
  ZvStatus register_app_properties(ZvAppBundle* bundle, uint32_t id) NO_THREAD_SAFETY_ANALYSIS;
  ZvStatus allocate_stores(ZvAppBundle* bundle, uint32_t id);
  ZvStatus finish_install(ZvAppBundle* bundle, uint32_t id);
  ZvStatus on_error(uint32_t id);
  ZvStatus start_app_removal(uint32_t id);
  ZvStatus remove_app(uint32_t id);

  // The header as stored (tests and the test console).
  ZvStatus read_header(ZvAppmgrHeader& out);

 private:
  enum class SetKind { Installed, Incomplete };
  struct CacheEntry {
    ZvUuid uuid{};
    ZvAppVersion version{};
    uint64_t build_id = 0;
    uint8_t built_in = 0;
    uint8_t sideloaded = 0;
    uint8_t is_js = 0;
    uint64_t loaded = 0;  // bit n: property n is cached
  };
  struct Client {
    int32_t queue = 0;
    ClientRole role = ClientRole::Listens;
  };
  static constexpr size_t max_clients = 4;

  ZvStatus write_header(const ZvAppmgrHeader& header);
  // Holds m_mgr only for the incomplete set.
  ZvStatus next_in_set(SetKind kind, uint32_t from, uint32_t& out) NO_THREAD_SAFETY_ANALYSIS;
  ZvStatus read_property(uint32_t id, uint32_t property, void* buffer, uint16_t size,
                         uint16_t* out_length);
  ZvStatus write_property(uint32_t id, uint32_t property, const void* data, uint16_t length);
  ZvStatus read_text(uint32_t id, uint32_t property, std::span<char> out);
  // Cached properties 2, 4, 6, 8, 12 and 13.
  ZvStatus cached(uint32_t id, ZvAppProperty property, CacheEntry& out);
  void update_cache(uint32_t id, ZvAppProperty property, const void* data) REQUIRES(m_prop);
  ZvStatus drop_properties(uint32_t id);
  void write_installer_event(uint32_t number, uint32_t id, const ZvUuid& uuid, ZvStatus status);
  void uuid_and_type(ZvAppBundle* bundle, uint32_t id, ZvUuid& uuid, uint32_t& type);
  bool send_one(int32_t queue, ZvAppmgrMsgType message, const ZvAppmgrMsg& payload);
  void wait_for_answer(ZvAppmgrMsgType message);
  void reset_store();
  void reconcile_builtin();
  // Ends the hold begin_install takes, as the register step does.
  void install_builtin(const BuiltinApp& app) NO_THREAD_SAFETY_ANALYSIS;
  void copy_builtin_files(uint32_t id);
  void convert_permissions();
  ZvStatus allocate_store_list(ZvAppBundle* bundle, uint32_t id);

  RegistryOptions m_options;
  ZvVosMutex m_mgr{};
  ZvVosMutex m_prop{};
  int32_t m_reply_queue = 0;
  ZvHandle m_store = 0;
  std::array<Client, max_clients> m_clients GUARDED_BY(m_mgr){};
  std::array<CacheEntry, 128> m_cache GUARDED_BY(m_prop){};
  uint32_t m_removing = 127;
};

}  // namespace zv::appmgr
