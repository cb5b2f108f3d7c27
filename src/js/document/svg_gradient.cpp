// Gradient objects. A companion object keeps the element's wrapper under a symbol of its own
// (seen by the collector) and reaches the element through the wrapper's association, so an
// object kept after its view was unloaded refuses rather than touching freed memory.

#include "js/document/svg_gradient.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "js/api/api_args.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/document/element_assoc.h"
#include "js/document/svg_document.h"
#include "js/jcontext/js_value.h"

using zv::js::magic;

namespace {

// Lets scripts read and write an SVG element's gradient through small objects that cache no
// values: each access goes from the script object to the wrapper it holds, and from there to the
// element's attributes. The gradient getter makes the first object from the element's wrapper, and
// the colors and opacity getters hand that same wrapper on to further objects. Colours and end
// points share one generic pair of accessors, while type and the opacity setters convert their
// values here. The accessors rely on the class table that Init installs and Deinit withdraws, so
// Init must run before a script's first read.
ZvJsSvgGradientClasses* s_classes = nullptr;

constexpr uint16_t attr_type = 297;
constexpr int32_t type_radial = 65, type_linear = 66, type_bilinear = 67;
// Stored when the input names no valid setting. As an int32_t it is -2147483648, outside both the
// three type codes and the 0 to 65536 of an opacity.
constexpr int32_t unset_word = static_cast<int32_t>(0x80000000u);

// The wrapper a companion object holds (a new reference), undefined for any other object.
JSValue held_wrapper(JSValueConst object) {
  if (s_classes == nullptr || !JS_IsObject(object)) return JS_UNDEFINED;
  JSContext* context = zv::js::api_context();
  JSValue wrapper = JS_GetProperty(context, object, s_classes->element_key);
  // The exception is taken off the context and freed, so callers have a single case to test,
  // undefined, and no stale exception surfaces in a later call.
  if (JS_IsException(wrapper)) {
    JS_FreeValue(context, JS_GetException(context));
    return JS_UNDEFINED;
  }
  return wrapper;
}

// Here this_val is the element's wrapper itself, not a companion object, so the association is
// read from it directly. The check comes first so that no gradient object is made for an element
// already gone.
JSValue gradient_get(JSContext*, JSValueConst this_val, int, JSValueConst*) {
  if (Zv_JsAPI_SvgAssoc_Element(Zv_JsAPI_SvgAssoc_Get(this_val), nullptr) == nullptr) {
    return Zv_JsAPI_SvgElement_NonexistentError();
  }
  return Zv_JsAPI_CreateHoldingObject(s_classes->gradient, s_classes->element_key, this_val);
}

// The new object gets the element's wrapper, not the gradient object it was read from, so it works
// on after the gradient object is dropped. The element is not looked up here; that is left to the
// accessors of the new object.
template <bool colors>
JSValue part_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  zv::js::JsValue wrapper(context, held_wrapper(this_val));
  if (JS_IsUndefined(wrapper.get())) return JS_UNDEFINED;
  return Zv_JsAPI_CreateHoldingObject(colors ? s_classes->colors : s_classes->opacity,
                                      s_classes->element_key, wrapper.get());
}

// End points and colours through the element's generic accessors.
template <uint16_t attribute>
JSValue gradient_attribute_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  zv::js::JsValue wrapper(context, held_wrapper(this_val));
  if (JS_IsUndefined(wrapper.get())) return JS_UNDEFINED;
  return Zv_JsAPI_SvgProps_GetAsJs(wrapper.get(), attribute);
}
// The attribute and its argument type are template arguments because the engine takes a plain
// function pointer with no room for extra data; each pair yields a function of its own. A receiver
// without a wrapper gives undefined even when the argument is missing too, as that test comes
// first.
template <uint16_t attribute, uint32_t arg_type>
JSValue gradient_attribute_set(JSContext* context, JSValueConst this_val, int argc,
                               JSValueConst* argv) {
  zv::js::JsValue wrapper(context, held_wrapper(this_val));
  if (JS_IsUndefined(wrapper.get())) return JS_UNDEFINED;
  if (argc < 1) return Zv_JsAPI_ErrorNotEnoughArguments();
  return Zv_JsAPI_SvgProps_SetFromJs(wrapper.get(), argv[0], attribute, arg_type);
}

// The association of the held wrapper; none when there is no wrapper or no element.
const ZvJsSvgAssoc* held_assoc(JSValueConst this_val) {
  JSContext* context = zv::js::api_context();
  // The local reference ends on return, yet the association can still be used: the companion
  // object goes on holding the wrapper under its key.
  zv::js::JsValue wrapper(context, held_wrapper(this_val));
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(wrapper.get());
  return Zv_JsAPI_SvgAssoc_Element(assoc, nullptr) != nullptr ? assoc : nullptr;
}

JSValue type_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  const ZvJsSvgAssoc* assoc = held_assoc(this_val);
  if (assoc == nullptr) return Zv_JsAPI_SvgElement_NonexistentError();
  int32_t value = 0;
  if (!Zv_JsAPI_SvgProps_Get(assoc, attr_type, &value)) return JS_UNDEFINED;
  switch (value) {
    case type_radial: return JS_NewString(context, "radial");
    case type_linear: return JS_NewString(context, "linear");
    case type_bilinear: return JS_NewString(context, "bilinear");
    default: return JS_NewString(context, "");
  }
}

JSValue type_set(JSContext* context, JSValueConst this_val, int argc, JSValueConst* argv) {
  const ZvJsSvgAssoc* assoc = held_assoc(this_val);
  if (assoc == nullptr) return Zv_JsAPI_SvgElement_NonexistentError();
  // A missing argument, a non-string or an unknown word leaves this code in place and is still
  // stored, without an error. The match is exact: "linear" gives 66, "Linear" gives the unset
  // word.
  int32_t code = unset_word;
  // Only real strings are read, so no script runs between finding the association and using it,
  // and one lookup is enough. The opacity setter below has to look twice.
  if (argc > 0 && JS_IsString(argv[0])) {
    const char* text = JS_ToCString(context, argv[0]);
    if (text == nullptr) return JS_EXCEPTION;
    if (std::strcmp(text, "radial") == 0) code = type_radial;
    if (std::strcmp(text, "linear") == 0) code = type_linear;
    if (std::strcmp(text, "bilinear") == 0) code = type_bilinear;
    JS_FreeCString(context, text);
  }
  return Zv_JsAPI_SvgProps_Set(assoc, code, true, attr_type);
}

// Opacities: a fraction from 0 to 1, kept in 8.8.
template <uint16_t attribute>
JSValue opacity_set(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  if (held_assoc(this_val) == nullptr) return Zv_JsAPI_SvgElement_NonexistentError();
  JSValueConst value = argc > 0 ? argv[0] : JS_UNDEFINED;
  // A missing argument and an explicit undefined are treated alike: 0 goes in with the flag false,
  // where a number goes in with it true.
  if (JS_IsUndefined(value)) {
    return Zv_JsAPI_SvgProps_Set(held_assoc(this_val), 0, false, attribute);
  }
  double number = 0;
  ZvJsArgSpec spec{&number, kzv_js_arg_double, 0, 0, nullptr};
  JSValue error = Zv_JsAPI_ConvertArgs(1, &value, &spec, 1, true);
  if (JS_IsException(error)) return error;
  int32_t fixed = unset_word;
  // Out-of-range numbers are clamped, infinities included. NaN fails both comparisons and the test
  // below, so it keeps the unset word.
  if (number > 1.0) {
    fixed = 65536;
  } else if (number < 0.0) {
    fixed = 0;
  } else if (!std::isnan(number)) {
    // One is 65536 and the rest is cut, not rounded: 0.5 gives 32768, and 0.3 gives 19660 from
    // 19660.8. The range tests above keep the cast within int32_t.
    fixed = static_cast<int32_t>(std::trunc(number * 65536.0));
  }
  // The conversion may have run script (valueOf) that unloaded the view.
  const ZvJsSvgAssoc* assoc = held_assoc(this_val);
  if (assoc == nullptr) return Zv_JsAPI_SvgElement_NonexistentError();
  return Zv_JsAPI_SvgProps_Set(assoc, fixed, true, attribute);
}

JSValue no_constructor(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// Takes the attribute once for both accessors, so a property cannot read one attribute and write
// another.
template <uint16_t attribute, uint32_t arg_type>
void define_attribute(JSValueConst prototype, uint16_t name) {
  Zv_JsAPI_DefineAccessor(prototype, name, &gradient_attribute_get<attribute>,
                          &gradient_attribute_set<attribute, arg_type>);
}

}  // namespace

// The key must already be a valid atom and stay valid until Deinit, since it is stored here
// without a reference of its own.
void Zv_JsAPI_SvgGradient_Init(ZvJsSvgGradientClasses* classes, JSAtom element_key) {
  s_classes = classes;
  classes->element_key = element_key;
  classes->colors = Zv_JsAPI_DefineHiddenClass(magic("GradientColorsConstructor"),
                                               &no_constructor);
  define_attribute<1313, kzv_js_arg_color>(classes->colors, magic("c1"));
  define_attribute<1314, kzv_js_arg_color>(classes->colors, magic("c2"));
  define_attribute<1315, kzv_js_arg_color>(classes->colors, magic("c3"));
  define_attribute<1316, kzv_js_arg_color>(classes->colors, magic("c4"));

  classes->opacity = Zv_JsAPI_DefineHiddenClass(magic("GradientOpacityConstructor"),
                                                &no_constructor);
  // Opacities skip define_attribute because their setter clamps and scales the number itself;
  // reading still goes through the generic getter.
  Zv_JsAPI_DefineAccessor(classes->opacity, magic("o1"), &gradient_attribute_get<4645>,
                          &opacity_set<4645>);
  Zv_JsAPI_DefineAccessor(classes->opacity, magic("o2"), &gradient_attribute_get<4646>,
                          &opacity_set<4646>);
  Zv_JsAPI_DefineAccessor(classes->opacity, magic("o3"), &gradient_attribute_get<4647>,
                          &opacity_set<4647>);
  Zv_JsAPI_DefineAccessor(classes->opacity, magic("o4"), &gradient_attribute_get<4648>,
                          &opacity_set<4648>);

  classes->gradient = Zv_JsAPI_DefineHiddenClass(magic("GradientConstructor"), &no_constructor);
  Zv_JsAPI_DefineAccessor(classes->gradient, magic("type"), &type_get, &type_set);
  define_attribute<1834, kzv_js_arg_int32>(classes->gradient, magic("x1"));
  // The ids run x1, x2, y1, y2 while the properties are defined point by point, so y1 takes 1836
  // and x2 takes 1835.
  define_attribute<1836, kzv_js_arg_int32>(classes->gradient, magic("y1"));
  define_attribute<1835, kzv_js_arg_int32>(classes->gradient, magic("x2"));
  define_attribute<1837, kzv_js_arg_int32>(classes->gradient, magic("y2"));
  Zv_JsAPI_DefineAccessor(classes->gradient, magic("colors"), &part_get<true>, nullptr);
  Zv_JsAPI_DefineAccessor(classes->gradient, magic("opacity"), &part_get<false>, nullptr);
}

// Needs no class table itself, but the getter it installs does, as soon as a script reads the
// property.
void Zv_JsAPI_SvgGradient_AddProperty(JSValueConst prototype) {
  Zv_JsAPI_DefineAccessor(prototype, magic("gradient"), &gradient_get, nullptr);
}

void Zv_JsAPI_SvgGradient_Deinit(ZvJsSvgGradientClasses* classes) {
  JSContext* context = zv::js::api_context();
  for (JSValue* value : {&classes->gradient, &classes->colors, &classes->opacity}) {
    JS_FreeValue(context, *value);
    *value = JS_UNDEFINED;
  }
  // Only cleared, not freed, because the atom belongs to whoever passed it to Init.
  classes->element_key = JS_ATOM_NULL;
  // From here held_wrapper answers undefined for any object, so colours and end points of objects
  // that scripts still keep read as undefined.
  s_classes = nullptr;
}
