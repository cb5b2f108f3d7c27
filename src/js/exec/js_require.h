#pragma once
// `require`: a plain name selects one of the 31 built-in modules, offered by the app's API
// version; a name beginning "./" or "../" runs another of the app's own script files (its
// path normalised and kept inside the app's assets) and gives what it put into `exports`.

#include <cstdint>

#include "js/jcontext/jcontext.h"

// One record of the module table.
struct ZvJsRequireModule {
  const char* name;
  // The module's object (a new reference); called at every require.
  JSValue (*get)(uint32_t index);
  // Called once, at the first require.
  void (*init)(uint32_t index);
  // Called at the API's take-down for a module that was loaded.
  void (*deinit)(uint32_t index);
  ZvJsApiVersion since;
  ZvJsApiVersion until;  // all zero: still offered
};

inline constexpr uint32_t kzv_js_require_module_count = 31;

// The module of that name offered to the running app, or the Error "Cannot find module '%s'".
JSValue Zv_JsAPI_RequireModule(const char* name);
// A file of the app's own, relative to the file being loaded (or the main file).
JSValue Zv_JsAPI_RequireFile(const char* path);
void Zv_JsAPI_Require_Init();
void Zv_JsAPI_Require_Deinit();

namespace zv::js {

// The app's main file (relative to its assets), the base of relative requires from it; set by
// the runner before the main file runs.
void set_main_script_path(const char* path);

}  // namespace zv::js
