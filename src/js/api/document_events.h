#pragma once
// The document's side of the events a view gives a JavaScript app: element events to the
// script's listeners, keys to the document's key listeners, and the document's own back
// handling. The runner's view handler calls these for every event.
//
// Until the document module is built no script can add a listener: events reach nobody, no
// key is prevented and the document takes no back key, so "cancel" ends the app.

#include <cstdint>

#include "plix/dispatch/plix_loop.h"

// Hands a view event to the listeners of the element (or of the document for the view).
void Zv_JsAPI_SvgEvents_Dispatch(svgml* view, ElementOffset element, int32_t code,
                                 intptr_t detail, intptr_t argument, void* data);
// Offers a key event (2 keydown, 3 keyup, 4 keypress) to the document's key listeners; true
// when one of them prevented the default.
bool Zv_JsAPI_SvgDocument_DispatchKey(svgml* view, int32_t code, intptr_t key);
// The document's back handling (a view history of its own); true when it took the key.
bool Zv_JsAPI_SvgDocument_Back(svgml* view);
