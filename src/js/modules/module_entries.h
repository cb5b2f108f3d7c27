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

// file-transfer (slot 11); the runner hands it 43/0 and 86/1 (a new file) and 43/1 (outbound
// progress: a 32-bit service state and a 16-bit file id).
JSValue Zv_JsApi_FileTransfer_Get(uint32_t index);
void Zv_JsApi_FileTransfer_Init(uint32_t index);
void Zv_JsApi_FileTransfer_Deinit(uint32_t index);
void Zv_JsApi_FileTransfer_OnNewFile();
void Zv_JsApi_FileTransfer_OnOutboundState(uint16_t file_id, uint32_t state);
void Zv_JsApi_FileTransfer_HandleProgress(const void* payload);

// jpeg (slot 18); the runner hands it 86/3, one decode step.
JSValue Zv_JsApi_Jpeg_Get(uint32_t index);
void Zv_JsApi_Jpeg_Init(uint32_t index);
void Zv_JsApi_Jpeg_Deinit(uint32_t index);
void Zv_JsApi_Jpeg_OnDecodeStep(const void* payload);

// quorin (slot 1); its unload notice (Zv_JsAPI_Quorin_Unload) opens the API's take-down.
void Zv_JsAPI_Quorin_Init(uint32_t index);
JSValue Zv_JsAPI_Quorin_Get(uint32_t index);
void Zv_JsAPI_Quorin_Deinit(uint32_t index);
