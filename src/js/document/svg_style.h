#pragma once
// The `style` object of elements: display, opacity, fill, visibility, font and stroke width
// read and written in the element's record. App thread only.

#include "quickjs.h"

struct ZvJsSvgStyleClass {
  JSValue prototype = JS_UNDEFINED;
  JSAtom element_key = JS_ATOM_NULL;  // borrowed: the key under which a style holds its element
  JSValue getter = JS_UNDEFINED;      // the one `style` getter every styled class shares
};

void Zv_JsAPI_SvgStyle_Init(ZvJsSvgStyleClass* style, JSAtom element_key);
// Defines the `style` getter on a class prototype (after Zv_JsAPI_SvgStyle_Init); the classes
// share one getter function, which keeps the app's heap from paying for one per class.
void Zv_JsAPI_SvgStyle_AddTo(JSValueConst prototype);
void Zv_JsAPI_SvgStyle_Deinit(ZvJsSvgStyleClass* style);
