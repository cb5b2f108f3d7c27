#pragma once
// Members of a few element classes beyond their attributes: `getBBox` of graphics elements
// with its DOMRect result, `groupTransform` of g elements, image paths, text overflow and the
// clipping of containers. App thread only.

#include "quickjs.h"

// The prototypes and the part objects' element key, owned by the document's state.
struct ZvJsSvgMemberClasses {
  JSValue rect = JS_UNDEFINED;
  JSValue transform = JS_UNDEFINED;
  JSValue translate = JS_UNDEFINED;
  JSValue scale = JS_UNDEFINED;
  JSValue rotate = JS_UNDEFINED;
  JSAtom element_key = JS_ATOM_NULL;
};

// DOMRect on the document prototype, getBBox on the graphics prototype, groupTransform on the
// group prototype, href and image on the image prototype.
void Zv_JsAPI_SvgMembers_Init(ZvJsSvgMemberClasses* classes, JSValueConst document_prototype,
                              JSValueConst graphics_prototype, JSValueConst group_prototype,
                              JSValueConst image_prototype);
// textOverflowing on the text prototype, clipChildren on the container prototype.
void Zv_JsAPI_SvgMembers_InitText(JSValueConst text_prototype, JSValueConst container_prototype);
void Zv_JsAPI_SvgMembers_Deinit(ZvJsSvgMemberClasses* classes);
