#pragma once
// The association between an element of one of the app's views and its wrapper object. An
// association names its element by a stable element handle of the library, never by the
// record's address: inserting into a view moves the records behind the insertion point, and a
// handle follows its element while an address would name other bytes. One wrapper per element
// for as long as the association lives; a released association leaves a wrapper that every
// member refuses with the nonexistent-element error. App thread only.

#include <cstdint>

#include "plix/model/view.h"
#include "quickjs.h"

struct ZvJsSvgAssoc {
  svgml* view;           // null once released
  ElementHandle handle;  // the element's stable handle (0 once released)
  JSValue object;        // the wrapper; the record holds a reference
  uint32_t state;        // text elements: the last overflow result
};

// Slot 27 with the class prototypes' owner; the document prototype is borrowed.
void Zv_JsAPI_SvgAssoc_Init();
// Releases every association (their wrappers become nonexistent elements) and frees slot 27.
void Zv_JsAPI_SvgAssoc_Deinit();
// The live association of a wrapper, or none.
ZvJsSvgAssoc* Zv_JsAPI_SvgAssoc_Get(JSValueConst value);
// The association of the element at offset, or none (none is made).
ZvJsSvgAssoc* Zv_JsAPI_SvgAssoc_Find(svgml* view, ElementOffset offset);
// The association of the element at offset, made (with its wrapper) when it has none; none for
// no element or when no handle can be taken.
ZvJsSvgAssoc* Zv_JsAPI_SvgAssoc_Wrap(svgml* view, ElementOffset offset);
// The wrapper with a new reference, or undefined for no element.
JSValue Zv_JsAPI_SvgAssoc_ElementToJs(svgml* view, ElementOffset offset);
void Zv_JsAPI_SvgAssoc_ReleaseView(svgml* view);
// Releases one association (none: nothing): its wrapper becomes a nonexistent element. The
// tile list lets go of the wrappers of tiles it recycles.
void Zv_JsAPI_SvgAssoc_ReleaseOne(ZvJsSvgAssoc* assoc);
// The element's record and offset now (none when its handle no longer resolves).
uint8_t* Zv_JsAPI_SvgAssoc_Element(const ZvJsSvgAssoc* assoc, ElementOffset* out_offset);
// The wrapper's element changed: the text layout is dropped and the window repainted.
void Zv_JsAPI_SvgElement_Changed(const ZvJsSvgAssoc* assoc);
JSValue Zv_JsAPI_SvgElement_NonexistentError();

// The prototype a wrapper of the element gets (a new reference; undefined before the classes
// exist). Filled by the class set-up.
void Zv_JsAPI_SvgAssoc_SetClassOf(JSValue (*class_of)(svgml* view, ElementOffset offset,
                                                      uint32_t type_word));
