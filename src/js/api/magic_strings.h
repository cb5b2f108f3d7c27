#pragma once
// The magic strings as engine values: the API addresses every property and class name it
// defines or reads by its id (js/api/magic_names.h). Used on the app's thread.

#include <cstdint>

#include "js/api/magic_names.h"
#include "quickjs.h"

// A new string value of the name; an id that names nothing is logged ("Invalid magic id")
// and ends the app (undefined).
JSValue Zv_JsAPI_MagicString_ToValue(uint16_t id);
// The name's text; an id that names nothing ends the app ("").
const char* Zv_JsAPI_MagicString_GetText(uint16_t id);
// The id of a string value with a table's characters, however it was made; 0xFFFF for any
// other value. Interns nothing.
uint16_t Zv_JsAPI_MagicString_IdOf(JSValueConst value);
// Binds the table to the running engine (once per engine, by the API installation).
void Zv_JsAPI_MagicString_Register();

namespace zv::js {

// The engine's atom of a valid id (JS_ATOM_NULL when the engine cannot make it). Borrowed:
// the table keeps it until the API is taken down.
JSAtom magic_atom(uint16_t id);

}  // namespace zv::js
