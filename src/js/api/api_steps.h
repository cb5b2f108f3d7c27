#pragma once
// The steps of the API's installation and take-down that belong to pieces built beside the
// API core: the promise slot, number formatting, the element classes, require with the
// modules it loads, and the quorin module's unload notice. The installation calls them in
// its order (js/install/api_install.cpp). A piece that is not built yet has the empty step in
// js/install/pending_steps.cpp; building the piece moves its step into the piece's own file.

#include <cstdint>

#include "quickjs.h"

// Slot 21, the promise-job flag that the engine context reads (built: message 97 needs it).
void Zv_JsAPI_Promises_Init();
void Zv_JsAPI_Promises_Deinit();
// toLocaleString on the global Number's prototype.
void Zv_JsAPI_NumberFormat_Init();
// The element class tree of the document API, and its take-down.
void Zv_JsAPI_Svg_Init();
void Zv_JsAPI_Svg_Deinit();
// The module table's get function of "document".
JSValue Zv_JsAPI_SvgDocument_ModuleGet(uint32_t index);
// Slot 22 and the global `require`; the take-down of every module it loaded.
void Zv_JsAPI_Require_Init();
void Zv_JsAPI_Require_Deinit();
// The app object's "unload" notice, first of the take-down.
void Zv_JsAPI_Quorin_Unload();
