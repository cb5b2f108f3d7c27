#pragma once
// The gradient of gradient-arc and gradient-rect elements: a `gradient` object with the
// gradient's type and end points, and its `colors` and `opacity` objects, each reading and
// writing the element's attributes. Every read of `gradient` gives a new object; each keeps
// the element's wrapper and finds the element through it on every access. App thread only.

#include "quickjs.h"

struct ZvJsSvgGradientClasses {
  JSValue gradient = JS_UNDEFINED;
  JSValue colors = JS_UNDEFINED;
  JSValue opacity = JS_UNDEFINED;
  JSAtom element_key = JS_ATOM_NULL;  // borrowed: the key under which an object holds its element
};

void Zv_JsAPI_SvgGradient_Init(ZvJsSvgGradientClasses* classes, JSAtom element_key);
// Defines the getter-only `gradient` on a class prototype.
void Zv_JsAPI_SvgGradient_AddProperty(JSValueConst prototype);
void Zv_JsAPI_SvgGradient_Deinit(ZvJsSvgGradientClasses* classes);
