#include "js/api/document_events.h"

// No document module yet, hence no listeners: see the header.

void Zv_JsAPI_SvgEvents_Dispatch(svgml*, ElementOffset, int32_t, intptr_t, intptr_t, void*) {}

bool Zv_JsAPI_SvgDocument_DispatchKey(svgml*, int32_t, intptr_t) { return false; }

bool Zv_JsAPI_SvgDocument_Back(svgml*) { return false; }
