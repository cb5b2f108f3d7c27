#pragma once
// The entries of the utility modules in this folder: the require table's init, get and
// deinit of each (the index is the module's row in the table). App thread only.

#include <cstddef>
#include <cstdint>

#include "quickjs.h"

// scientific (slot 24).
void Zv_JsApi_Scientific_Init(uint32_t index);
JSValue Zv_JsApi_Scientific_Get(uint32_t index);
void Zv_JsApi_Scientific_Deinit(uint32_t index);

// scientific/signal (slot 25).
void Zv_JsApi_Signal_Init(uint32_t index);
JSValue Zv_JsApi_Signal_Get(uint32_t index);
void Zv_JsApi_Signal_Deinit(uint32_t index);

// device (slot 5).
void Zv_JsApi_Device_Init(uint32_t index);
JSValue Zv_JsApi_Device_Get(uint32_t index);
void Zv_JsApi_Device_Deinit(uint32_t index);

// util (slot 33).
void Zv_JsApi_Util_Init(uint32_t index);
JSValue Zv_JsApi_Util_Get(uint32_t index);
void Zv_JsApi_Util_Deinit(uint32_t index);
// The text of `interpolateTemplate` for a template and value objects: a new string, or
// JS_EXCEPTION when reading or converting a value threw.
JSValue Zv_JsApi_Util_Interpolate(const char* text, size_t length, const JSValueConst* values,
                                  int count);

// resources (slot 23), for apps below API 6.0.0.
void Zv_JsApi_Resources_Init(uint32_t index);
JSValue Zv_JsApi_Resources_Get(uint32_t index);
void Zv_JsApi_Resources_Deinit(uint32_t index);

// i18n (slot 15).
void Zv_JsApi_I18n_Init(uint32_t index);
JSValue Zv_JsApi_I18n_Get(uint32_t index);
void Zv_JsApi_I18n_Deinit(uint32_t index);
