// The installation steps of the API pieces, as far as they are built. Each empty step stands
// for a piece that is not built yet: with it, the global it would define is missing and its
// take-down has nothing to release.

#include "js/api/api_slots.h"
#include "js/api/api_steps.h"

void Zv_JsAPI_Promises_Init() { (void)Zv_JsAPI_Slot_Alloc(kzv_js_slot_promises, 1); }
void Zv_JsAPI_Promises_Deinit() { Zv_JsAPI_Slot_Free(kzv_js_slot_promises); }
