#pragma once
// The document module and the element classes: the class tree below EventTarget, the wrappers'
// navigation, text and search members, the attribute properties in the library's storage forms,
// and the `document` object with its lookups over the app's views. App thread only.

#include <cstdint>

#include "plix/model/view.h"
#include "quickjs.h"

struct ZvJsSvgAssoc;

// The module table's get function of "document": the document object (a new reference).
JSValue Zv_JsAPI_SvgDocument_ModuleGet(uint32_t index);
// The `document` object with a new reference; undefined before the module was first required.
JSValue Zv_JsAPI_SvgDocument_GetObject();
// The `Document` prototype (borrowed; undefined before the set-up).
JSValueConst Zv_JsAPI_SvgDocument_Prototype();
// The document's view: the topmost of the app's views that holds elements; none without one.
svgml* Zv_JsAPI_SvgDocument_GetView();
// Whether the app has a view that scripts see, holding elements.
bool Zv_JsAPI_SvgDocument_HasView();
// Offers a key event (2 keydown, 3 keyup, 4 keypress) of the key to the document's listeners
// and handler; true when one of them prevented the default. The space key is never offered.
bool Zv_JsAPI_SvgDocument_DispatchKey(int32_t key, uint32_t code);
// The back key that reached the system: `unload` to the document, then the document's view is
// unloaded unless a listener replaced it. True when a view remains.
bool Zv_JsAPI_SvgDocument_Back();
// A new KeyboardEvent object (no type yet) and whether `preventDefault` was called on one.
JSValue Zv_JsAPI_SvgDocument_NewKeyboardEvent();
bool Zv_JsAPI_SvgDocument_KeyPrevented(JSValueConst event);
// Releases the view's wrappers and unloads it.
void Zv_JsAPI_SvgDocument_UnloadView(svgml* view);

// The attribute accessors in the library's storage forms (attribute id: number, type << 8).
// Set: undefined or an error value. Get: false for the type's not-set values.
JSValue Zv_JsAPI_SvgProps_Set(const ZvJsSvgAssoc* assoc, int32_t value, bool has_value,
                              uint16_t attribute);
bool Zv_JsAPI_SvgProps_Get(const ZvJsSvgAssoc* assoc, uint16_t attribute, int32_t* out_value);
JSValue Zv_JsAPI_SvgProps_GetAsJs(JSValueConst this_value, uint16_t attribute);
JSValue Zv_JsAPI_SvgProps_SetFromJs(JSValueConst this_value, JSValueConst value,
                                    uint16_t attribute, uint32_t arg_type);
