#pragma once
// The entries of the modules in this folder: the require table's get, init and deinit of
// each (the index is the module's row in the table), and what the runner's message switch
// hands them. App thread only.

#include <cstdint>

#include "quickjs.h"

// cbor (slot 2).
JSValue Zv_JsApi_Cbor_Get(uint32_t index);
void Zv_JsApi_Cbor_Init(uint32_t index);
void Zv_JsApi_Cbor_Deinit(uint32_t index);

// fs (slot 12).
JSValue Zv_JsApi_Fs_Get(uint32_t index);
void Zv_JsApi_Fs_Init(uint32_t index);
void Zv_JsApi_Fs_Deinit(uint32_t index);

// messaging (slot 16); the runner hands it message 61 and 86/0.
JSValue Zv_JsApi_Messaging_Get(uint32_t index);
void Zv_JsApi_Messaging_Init(uint32_t index);
void Zv_JsApi_Messaging_Deinit(uint32_t index);
void Zv_JsApi_Messaging_OnDataSent();
// Message 61: session notices (0), companion packets (2) and "send again" (3).
void Zvapp_Calyx_HandleAppCommMsg(uint16_t subtype, const void* payload);

// crypto (slot 4).
JSValue Zv_JsApi_Crypto_Get(uint32_t index);
void Zv_JsApi_Crypto_Init(uint32_t index);
void Zv_JsApi_Crypto_Deinit(uint32_t index);
