#pragma once
// The properties of use elements that talk to the widget they place through the library's
// widget events: `text`, `image`, `value`, `mode`, `state` and the deprecated `highlight`.
// App thread only.

#include "quickjs.h"

// Defines the six accessors on the use element prototype.
void Zv_JsAPI_SvgUseWidget_Init(JSValueConst prototype);
