/*
 * Builds the JavaScript API piece by piece on a started engine and takes it apart again before the
 * engine goes. The pieces with a take-down of their own go in the reverse of their installation
 * order, and ApiInstaller releases the core's magic only after that.
 */
#include "js/install/api_install.h"

#include "js/api/api_slots.h"
#include "js/api/api_steps.h"
#include "js/api/magic_strings.h"
#include "js/globals/animation_frames.h"
#include "js/globals/console.h"
#include "js/globals/events.h"
#include "js/globals/timers.h"

void Zv_JsAPI_Init(const ZvJsApiVersion* version) {
  // A refused version returns before the first step, so no slot is allocated; Zv_JsAPI_Deinit can
  // still run after that.
  if (!Zv_JsAPI_SetVersion(version)) return;
  Zv_JsAPI_MagicString_Register();
  Zv_JsAPI_Promises_Init();
  Zv_JsAPI_Events_Init();
  Zv_JsAPI_NumberFormat_Init();
  Zv_JsAPI_Timers_Init();
  Zv_JsAPI_AnimationFrames_Init();
  Zv_JsAPI_Console_Init();
  Zv_JsAPI_Svg_Init();
  Zv_JsAPI_Require_Init();
}

void Zv_JsAPI_Deinit() {
  Zv_JsAPI_Quorin_Unload();
  Zv_JContext_Annotate(3, 1, nullptr, 0);
  Zv_JsAPI_Require_Deinit();
  Zv_JsAPI_Svg_Deinit();
  Zv_JsAPI_AnimationFrames_Deinit();
  Zv_JsAPI_Timers_Deinit();
  // Missing only when the installation stopped at the version, the app having ended.
  if (Zv_JsAPI_Slot_Get(kzv_js_slot_events) != nullptr) Zv_JsAPI_Events_Deinit();
  Zv_JsAPI_Promises_Deinit();
  Zv_JsAPI_ClearVersion();
}

namespace zv::js {

void ApiInstaller::install(const ZvJsApiVersion& version) { Zv_JsAPI_Init(&version); }

void ApiInstaller::take_down() {
  Zv_JsAPI_Deinit();
  m_core.release_magic();
}

}  // namespace zv::js
