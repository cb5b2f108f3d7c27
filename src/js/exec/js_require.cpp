/*
 * Implements the global `require`. A name starting with "./" or "../" is resolved against the file
 * being loaded and run through the snapshot cache with a fresh `exports` object; any other name is
 * looked up in the table of built-in modules. Both ways share the state in the require slot: a
 * stack of the files being loaded and a bit mask of the modules already initialised.
 * Zv_JsAPI_Require_Init must have built that state before a file can be required, and
 * Zv_JsAPI_Require_Deinit uses the mask to take down just the modules that were loaded.
 */
#include "js/exec/js_require.h"

#include <array>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "js/api/api_args.h"
#include "js/api/api_slots.h"
#include "js/api/api_steps.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/support/asset_paths.h"
#include "js/exec/js_exec.h"
#include "js/health/health_entries.h"
#include "js/modules/module_entries.h"
#include "js/port/bramoport.h"
#include "js/sensors/sensor_entries.h"
#include "js/util/util_entries.h"

namespace zv::js {

namespace {

constexpr ZvJsApiVersion v(uint16_t major) { return ZvJsApiVersion{major, 0, 0, {}}; }

// A row's index is its module's bit in `loaded` and the argument of its three functions, so moving
// a row changes the meaning of the mask written at the take-down. The sensor modules share one
// deinit, which therefore runs once for each of them that was loaded, told apart by the index.
constexpr std::array<ZvJsRequireModule, kzv_js_require_module_count> modules = {{
    {"fs", Zv_JsApi_Fs_Get, Zv_JsApi_Fs_Init, Zv_JsApi_Fs_Deinit, v(1), {}},
    {"accelerometer", Zv_JsApi_Accelerometer_Get, Zv_JsApi_Accelerometer_Init, Zv_JsApi_Sensors_Deinit, v(1), {}},
    {"haptics", Zv_JsApi_Haptics_Get, Zv_JsApi_Haptics_Init, Zv_JsApi_Haptics_Deinit, v(1), {}},
    {"heart-rate", Zv_JsApi_HeartRate_Get, Zv_JsApi_HeartRate_Init, Zv_JsApi_Sensors_Deinit, v(1), {}},
    {"barometer", Zv_JsApi_Barometer_Get, Zv_JsApi_Barometer_Init, Zv_JsApi_Sensors_Deinit, v(1), {}},
    {"gyroscope", Zv_JsApi_Gyroscope_Get, Zv_JsApi_Gyroscope_Init, Zv_JsApi_Sensors_Deinit, v(1), {}},
    {"orientation", Zv_JsApi_Orientation_Get, Zv_JsApi_Orientation_Init, Zv_JsApi_Sensors_Deinit, v(1), {}},
    {"document", Zv_JsAPI_SvgDocument_ModuleGet, nullptr, nullptr, v(1), {}},
    {"file-transfer", Zv_JsApi_FileTransfer_Get, Zv_JsApi_FileTransfer_Init,
     Zv_JsApi_FileTransfer_Deinit, v(1), {}},
    {"messaging", Zv_JsApi_Messaging_Get, Zv_JsApi_Messaging_Init, Zv_JsApi_Messaging_Deinit, v(1),
     {}},
    {"geolocation", Zv_JsApi_Geolocation_Get, Zv_JsApi_Geolocation_Init, Zv_JsApi_Geolocation_Deinit, v(1), {}},
    {"user-activity", Zv_JsApi_UserActivity_Get, Zv_JsApi_UserActivity_Init,
     Zv_JsApi_UserActivity_Deinit, v(1), {}},
    {"user-profile", Zv_JsApi_UserProfile_Get, Zv_JsApi_UserProfile_Init,
     Zv_JsApi_UserProfile_Deinit, v(1), {}},
    {"user-settings", Zv_JsApi_UserSettings_Get, Zv_JsApi_UserSettings_Init,
     Zv_JsApi_UserSettings_Deinit, v(1), {}},
    {"quorin", Zv_JsAPI_Quorin_Get, Zv_JsAPI_Quorin_Init, Zv_JsAPI_Quorin_Deinit, v(1), {}},
    {"system", Zv_JsApi_System_Get, Zv_JsApi_System_Init, Zv_JsApi_System_Deinit, v(1), {}},
    {"clock", Zv_JsApi_Clock_Get, Zv_JsApi_Clock_Init, Zv_JsApi_Clock_Deinit, v(1), {}},
    {"display", Zv_JsApi_Display_Get, Zv_JsApi_Display_Init, Zv_JsApi_Display_Deinit, v(1), {}},
    {"cbor", Zv_JsApi_Cbor_Get, Zv_JsApi_Cbor_Init, Zv_JsApi_Cbor_Deinit, v(1), {}},
    {"power", Zv_JsApi_Power_Get, Zv_JsApi_Power_Init, Zv_JsApi_Power_Deinit, v(1), {}},
    {"device", Zv_JsApi_Device_Get, Zv_JsApi_Device_Init, Zv_JsApi_Device_Deinit, v(1), {}},
    {"resources", Zv_JsApi_Resources_Get, Zv_JsApi_Resources_Init, Zv_JsApi_Resources_Deinit,
     v(1), v(6)},
    {"jpeg", Zv_JsApi_Jpeg_Get, Zv_JsApi_Jpeg_Init, Zv_JsApi_Jpeg_Deinit, v(1), {}},
    {"util", Zv_JsApi_Util_Get, Zv_JsApi_Util_Init, Zv_JsApi_Util_Deinit, v(1), {}},
    {"body-presence", Zv_JsApi_BodyPresence_Get, Zv_JsApi_BodyPresence_Init, Zv_JsApi_Sensors_Deinit, v(3), {}},
    {"exercise", Zv_JsApi_Exercise_Get, Zv_JsApi_Exercise_Init, Zv_JsApi_Exercise_Deinit, v(4),
     {}},
    {"crypto", Zv_JsApi_Crypto_Get, Zv_JsApi_Crypto_Init, Zv_JsApi_Crypto_Deinit, v(3), {}},
    {"scientific", Zv_JsApi_Scientific_Get, Zv_JsApi_Scientific_Init, Zv_JsApi_Scientific_Deinit,
     v(4), {}},
    {"scientific/signal", Zv_JsApi_Signal_Get, Zv_JsApi_Signal_Init, Zv_JsApi_Signal_Deinit, v(4),
     {}},
    {"internal/heart-rate-ppg", Zv_JsApi_HeartRatePpg_Get, Zv_JsApi_HeartRatePpg_Init,
     Zv_JsApi_Sensors_Deinit, v(4), {}},
    {"i18n", Zv_JsApi_I18n_Get, Zv_JsApi_I18n_Init, Zv_JsApi_I18n_Deinit, v(6), {}},
}};

// Slot 22: the files being loaded (most recent last) and the loaded modules.
struct RequireState {
  // Empty while only the main file runs; the last entry is the base for relative names.
  std::vector<std::string> loading;
  // Bit i is set once modules[i] has been through its first require.
  uint32_t loaded = 0;
};
// `loaded` has one bit per module, so a 33rd row would need a wider mask.
static_assert(kzv_js_require_module_count <= 32);

// The main file's path lives as long as the runner's app run; read on the app's thread only.
const char* s_main_path = nullptr;

// Null when there is no state, which callers must check. The pointer should not be kept across
// running a script.
RequireState* require_slot() {
  return static_cast<RequireState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_require));
}

// `since` is inclusive and `until` exclusive: "resources" (1 to 6) is offered to an app that
// supports version 1 but not version 6. An all-zero `until` sets no end.
bool offered(const ZvJsRequireModule& module) {
  const ZvJsApiVersion zero{};
  if (!Zv_JsAPI_Version_IsSupportedByApp(&module.since)) return false;
  const bool has_until = Zv_JsAPI_Version_Compare(&module.until, &zero) != 0;
  return !has_until || !Zv_JsAPI_Version_IsSupportedByApp(&module.until);
}

JSValue cannot_find(const char* name) {
  return Zv_JsAPI_Error(kzv_js_error, "Cannot find module '%s'", name);
}

JSValue require(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  char* text = nullptr;
  const ZvJsArgSpec specs[] = {{&text, kzv_js_arg_text, 0, 0, nullptr}};
  const JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false);
  if (JS_IsException(error)) return error;
  std::string name = text != nullptr ? text : "";
  // The converted text is ours to free; it is copied first so that no later return has to release
  // it.
  Zv_Bramoport_Free(text);
  if (name.empty()) return Zv_JsAPI_Error(kzv_js_error, "Empty path for require()");
  // Anything without one of these prefixes, a bare "util.js" or "/app/util.js" included, is
  // treated as a built-in name and never reaches the file system.
  if (!name.starts_with("./") && !name.starts_with("../")) {
    return Zv_JsAPI_RequireModule(name.c_str());
  }
  return Zv_JsAPI_RequireFile(name.c_str());
}

}  // namespace

void set_main_script_path(const char* path) { s_main_path = path; }

}  // namespace zv::js

using namespace zv::js;

JSValue Zv_JsAPI_RequireModule(const char* name) {
  RequireState* require_state = require_slot();
  for (uint32_t index = 0; index < modules.size(); ++index) {
    const ZvJsRequireModule& module = modules[index];
    // A module the app's version does not offer is passed over like an unknown name, so both end
    // in the same error.
    if (std::strcmp(module.name, name) != 0 || !offered(module)) continue;
    // "haptics" is row 2, so its bit is 4.
    const uint32_t bit = 1u << index;
    if (require_state != nullptr && (require_state->loaded & bit) == 0) {
      if (module.init != nullptr) module.init(index);
      require_state->loaded |= bit;
    }
    return module.get(index);
  }
  return cannot_find(name);
}

// Runs the file at every call; no earlier `exports` is reused, so requiring a file twice gives two
// separate objects. The object returned is the one made here, even if the script assigns another
// value to the global `exports`.
JSValue Zv_JsAPI_RequireFile(const char* path) {
  RequireState* require_state = require_slot();
  if (require_state == nullptr) return cannot_find(path);
  // The base is the innermost file still loading, not the file whose code makes the call: a
  // function called after its file has finished resolves against the main file. From main file
  // "app/index.js", "./lib/a.js" is "app/lib/a.js", and "./b.js" required while that loads is
  // "app/lib/b.js".
  const std::string base = !require_state->loading.empty() ? require_state->loading.back()
                           : s_main_path != nullptr         ? s_main_path
                                                            : "";
  const size_t slash = base.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : base.substr(0, slash);
  const auto file = normalise_asset_path(folder, path);
  if (!file || !asset_file_exists(*file)) {
    return cannot_find(path);
  }
  Engine& engine = Engine::the();
  JSContext* context = engine.context();
  JsValue global(context, JS_GetGlobalObject(context));
  const JSAtom exports_atom = magic_atom(magic("exports"));
  // `exports` is one global shared by all files, so the requiring file's object is set aside here
  // and put back after the nested file has run.
  JsValue saved(context, JS_GetProperty(context, global.get(), exports_atom));
  const bool had_exports = !JS_IsUndefined(saved.get()) && !JS_IsException(saved.get());
  JsValue exports(context, JS_NewObject(context));
  (void)JS_SetProperty(context, global.get(), exports_atom, JS_DupValue(context, exports.get()));

  // Pushed only after the checks that can return early, so that each push meets its pop below.
  require_state->loading.push_back(*file);
  JsValue result = run_cached_script(engine, *file, snapshot_path_for_module("./" + *file));
  // The state may have gone if the script ended the app; the slot is looked up again.
  if (RequireState* after = require_slot(); after != nullptr && !after->loading.empty()) {
    after->loading.pop_back();
  }
  // The global is restored before the result is looked at, so a script that throws leaves the
  // requiring file's `exports` in place too. With nothing to restore, the property is removed.
  if (had_exports) {
    (void)JS_SetProperty(context, global.get(), exports_atom, saved.release());
  } else {
    (void)JS_DeleteProperty(context, global.get(), exports_atom, 0);
  }
  if (result.is_exception()) return result.release();
  return exports.release();
}

void Zv_JsAPI_Require_Init() {
  void* slot = Zv_JsAPI_Slot_Alloc(kzv_js_slot_require, sizeof(RequireState));
  // Without the slot `require` is not defined at all.
  if (slot == nullptr) return;
  // The slot is the state's storage: built in place, destroyed at the take-down.
  std::construct_at(reinterpret_cast<RequireState*>(slot));
  (void)Zv_JsAPI_DefineGlobalFunction(magic("require"), require);
}

// The order matters: the mask is copied out, the modules are taken down while the state still
// exists, then the state is destroyed and its storage freed last. Modules go in table order, not
// in the order they were loaded.
void Zv_JsAPI_Require_Deinit() {
  RequireState* require_state = require_slot();
  if (require_state != nullptr) {
    const uint32_t loaded = require_state->loaded;
    (void)Zv_Bramoport_WriteAnnotation(2, 1, &loaded, sizeof loaded);
    for (uint32_t index = 0; index < modules.size(); ++index) {
      if ((loaded & (1u << index)) != 0 && modules[index].deinit != nullptr) {
        modules[index].deinit(index);
      }
    }
    // Releases the strings of `loading`, which freeing the raw slot would not do.
    std::destroy_at(require_state);
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_require);
}
