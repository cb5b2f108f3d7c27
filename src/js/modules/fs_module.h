#pragma once
// The fs module's file writer, shared with the file-transfer module's outbox. App thread
// only.

#include "quickjs.h"

// Writes the value to the path as the bytes of an ArrayBuffer or view (no encoding), a
// string's UTF-8 ("ascii", "utf-8"), the JSON text ("json") or the CBOR encoding ("cbor"):
// undefined, or an error value. The value is encoded before the file is touched, and written
// whole under ".<name>.part" beside the file, then renamed over it. The path must be confined
// to the app's own areas.
JSValue Zv_JsApi_Fs_WriteFile(const char* path, JSValueConst value, const char* encoding);

namespace zv::js {

// The same; `confined` false for a path the framework made itself (written in place: its
// folder is emptied at every start of the app).
JSValue write_file(const char* path, JSValueConst value, const char* encoding, bool confined);

}  // namespace zv::js
