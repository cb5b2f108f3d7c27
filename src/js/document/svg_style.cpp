// The `style` object of elements: its properties read and write the element's presentation
// fields in the record, as the view language's style properties set them. A style object holds
// its element's wrapper (as a property under a symbol of its own, seen by the collector) and
// goes through it on every access, so that one kept past its view's unload throws the
// nonexistent-element error instead of touching freed memory.

#include "js/document/svg_style.h"

#include <cstring>

#include "js/api/api_args.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/color.h"
#include "js/api/magic_strings.h"
#include "js/document/element_assoc.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/view.h"

using zv::js::magic;

namespace {

// Gives scripts a style object whose accessors read and write fixed offsets of an element's
// record. The getter and setter are templates over Field, one instance for each property, and both
// begin in style_record, which finds the element and checks that its type has the field. A setter
// converts into a local, stores, then reports the change. Init publishes the class through this
// pointer and Deinit clears it; while it is null, the accessors answer undefined and write
// nothing.
ZvJsSvgStyleClass* s_style = nullptr;

// The two groups are single bits of the type word, while a line is recognised by its whole type
// code. 0x23410 contains 0x2000, so a line also has the graphic fields.
constexpr uint32_t group_graphic = 0x2000, group_text = 0x4000, kind_line = 0x23410;
// Byte offsets from the start of the record. Each one is meaningful only for the types has_group
// accepts for its field. Fill and stroke width are loaded as 32 bits, the opacities, font family
// and font size as 16, and the others as single bytes.
constexpr uint32_t at_display = 29, at_opacity = 34, at_fill_opacity = 36, at_fill = 40,
                   at_visibility = 46, at_font_weight = 47, at_font_family = 48,
                   at_font_size = 50, at_text_decoration = 58, at_stroke_width = 64;
// Byte codes shared by several keyword fields. The getters below must list the ones their field
// can show, or the code reads as an empty text.
constexpr uint8_t byte_inherit_form = 0x80, byte_none = 0xE0;

// Used as a template argument: a native getter receives no word about which property was read, so
// each property needs a function of its own.
enum class Field {
  display, opacity, fill_opacity, fill, visibility, font_family, font_size, font_weight,
  text_decoration, stroke_width
};

// A new field that belongs to text or to one kind of element needs a case here; without one it
// falls to the graphic test.
bool has_group(Field field, uint32_t type_word) {
  switch (field) {
    case Field::font_family: case Field::font_size: case Field::font_weight:
    case Field::text_decoration:
      return (type_word & group_text) != 0;
    case Field::stroke_width:
      return (type_word & zv::plix::type_code_mask) == kind_line;
    default:
      return (type_word & group_graphic) != 0;
  }
}

// The record behind a style object: false with *error set for a released element; true with
// a null record when the element lacks the field's group (or this is no style object).
bool style_record(JSValueConst this_val, Field field, const ZvJsSvgAssoc** out_assoc,
                  uint8_t** out_record, JSValue* error) {
  *out_record = nullptr;
  // A foreign receiver is not an error: the record stays null, so a getter yields undefined and a
  // setter does nothing.
  if (!JS_IsObject(this_val) || s_style == nullptr) return true;
  JSContext* context = zv::js::api_context();
  // JS_GetProperty returns a reference of its own, which the holder keeps for the length of this
  // call.
  zv::js::JsValue wrapper(context, JS_GetProperty(context, this_val, s_style->element_key));
  if (JS_IsUndefined(wrapper.get())) return true;
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(wrapper.get());
  // The record is looked up on each access because it can move or go away between two accesses; an
  // address kept from an earlier one could be stale.
  uint8_t* record = Zv_JsAPI_SvgAssoc_Element(assoc, nullptr);
  if (record == nullptr) {
    *error = Zv_JsAPI_SvgElement_NonexistentError();
    return false;
  }
  // An element without the field counts as success with a null record, so that reading fontSize of
  // a shape gives undefined and does not throw.
  if (!has_group(field, zv::plix::load_u32(record + zv::plix::at_type))) return true;
  *out_assoc = assoc;
  *out_record = record;
  return true;
}

// The first matching code wins. A code outside the list gives an empty text, not undefined.
JSValue keyword_text(JSContext* context, uint8_t value,
                     std::initializer_list<std::pair<uint8_t, const char*>> names) {
  for (const auto& [code, text] : names) {
    if (code == value) return JS_NewString(context, text);
  }
  return JS_NewString(context, "");
}

// A signed number with 8 fraction bits: 0x0080 is 128 and reads as 0.5. The marker 0x8000 is
// tested first, as it would otherwise read as -128.
JSValue fraction(JSContext* context, uint16_t value) {
  if (value == 0x8000) return JS_UNDEFINED;
  return JS_NewFloat64(context, static_cast<int16_t>(value) / 256.0);
}

template <Field field>
JSValue style_get(JSContext* context, JSValueConst this_val, int, JSValueConst*) {
  const ZvJsSvgAssoc* assoc = nullptr;
  uint8_t* record = nullptr;
  JSValue error = JS_UNDEFINED;
  if (!style_record(this_val, field, &assoc, &record, &error)) return error;
  if (record == nullptr) return JS_UNDEFINED;
  switch (field) {
    case Field::display:
      return keyword_text(context, record[at_display],
                          {{2, "inline"}, {byte_inherit_form, "inherit"}, {byte_none, "none"}});
    case Field::opacity:
      return fraction(context, zv::plix::load_u16(record + at_opacity));
    case Field::fill_opacity:
      return fraction(context, zv::plix::load_u16(record + at_fill_opacity));
    case Field::fill: {
      const uint32_t stored = zv::plix::load_u32(record + at_fill);
      // Both special words are sorted out before the conversion, which would treat them as
      // ordinary colours.
      if (stored == 0x80000000u) return JS_UNDEFINED;
      if (stored == kzv_js_color_inherit) return JS_NewString(context, "inherit");
      // A view stores its colours without alpha, and drawing takes alpha from the opacities
      // alone: an alpha of 0 here is an opaque colour, and reads (and writes back) as one.
      uint32_t color = Zv_JsAPI_ColorToNative(stored);
      // 0x00FF0000 becomes 0xFFFF0000, while a colour with some alpha, such as 0x80FF0000, keeps
      // it.
      if ((color & 0xFF000000u) == 0) color |= 0xFF000000u;
      // Apps that support API 6.0 read the colour as text; the others get the unsigned number.
      const ZvJsApiVersion v6{6, 0, 0, {}};
      if (Zv_JsAPI_Version_IsSupportedByApp(&v6)) return Zv_JsAPI_Color_ToText(color);
      return JS_NewUint32(context, color);
    }
    case Field::visibility:
      return keyword_text(context, record[at_visibility],
                          {{0, "hidden"}, {1, "visible"}, {byte_inherit_form, "inherit"}});
    // The record holds a 16-bit reference into the view's names, not the text itself. The new
    // string copies the characters, so it does not depend on the name buffer staying in place.
    case Field::font_family: {
      const std::string_view name =
          get_name_string(assoc->view, zv::plix::load_u16(record + at_font_family));
      return JS_NewStringLen(context, name.data(), name.size());
    }
    case Field::font_size:
      return JS_NewInt32(context, static_cast<int16_t>(zv::plix::load_u16(record + at_font_size)));
    case Field::font_weight:
      return keyword_text(context, record[at_font_weight],
                          {{76, "regular"}, {77, "bold"}, {78, "light"},
                           {byte_inherit_form, "inherit"}});
    case Field::text_decoration:
      return keyword_text(context, record[at_text_decoration],
                          {{79, "underline"}, {byte_inherit_form, "inherit"}, {byte_none, "none"}});
    // The number is the signed low half of the word; whatever the upper half holds is left out.
    case Field::stroke_width:
      return JS_NewInt32(context,
                         static_cast<int16_t>(zv::plix::load_u32(record + at_stroke_width) & 0xFFFF));
  }
  return JS_UNDEFINED;
}

template <Field field>
JSValue style_set(JSContext*, JSValueConst this_val, int argc, JSValueConst* argv) {
  const ZvJsSvgAssoc* assoc = nullptr;
  uint8_t* record = nullptr;
  JSValue error = JS_UNDEFINED;
  if (!style_record(this_val, field, &assoc, &record, &error)) return error;
  if (record == nullptr) return JS_UNDEFINED;
  // Converted into a local first: a refused value writes nothing.
  union {
    uint8_t byte;
    int16_t half;
    uint32_t word;
    char* text;
  } out{};
  uint32_t type = 0;
  switch (field) {
    // The keyword fields start from the stored byte, so a conversion that succeeds without writing
    // its destination puts the old value back.
    case Field::display: out.byte = record[at_display]; type = kzv_js_arg_display; break;
    case Field::visibility: out.byte = record[at_visibility]; type = kzv_js_arg_visibility; break;
    case Field::font_weight: out.byte = record[at_font_weight]; type = kzv_js_arg_font_weight; break;
    case Field::text_decoration:
      out.byte = record[at_text_decoration];
      type = kzv_js_arg_decoration;
      break;
    case Field::opacity: case Field::fill_opacity: type = kzv_js_arg_fraction; break;
    case Field::fill: type = kzv_js_arg_color; break;
    case Field::font_family: type = kzv_js_arg_text; break;
    case Field::font_size: type = kzv_js_arg_int16; break;
    case Field::stroke_width: type = kzv_js_arg_count_32; break;
  }
  // The type chosen above decides which union member the converter fills, so the two switches have
  // to agree for each field.
  const ZvJsArgSpec spec{&out, type, 0, 0, nullptr};
  JSValue converted = Zv_JsAPI_ConvertArgs(argc, argv, &spec, 1, true);
  // Undefined is the converter's success; anything else goes back to the engine before the record
  // is touched.
  if (!JS_IsUndefined(converted)) return converted;
  switch (field) {
    case Field::display: record[at_display] = out.byte; break;
    case Field::visibility: record[at_visibility] = out.byte; break;
    case Field::font_weight: record[at_font_weight] = out.byte; break;
    case Field::text_decoration: record[at_text_decoration] = out.byte; break;
    case Field::opacity: zv::plix::store_u16(record + at_opacity, static_cast<uint16_t>(out.half)); break;
    case Field::fill_opacity:
      zv::plix::store_u16(record + at_fill_opacity, static_cast<uint16_t>(out.half));
      break;
    case Field::fill: zv::plix::store_u32(record + at_fill, out.word); break;
    // The converted text belongs to this function. It is freed only after the name has been added
    // from it.
    case Field::font_family: {
      const uint32_t name = add_name_string(assoc->view, out.text);
      Zv_Bramoport_Free(out.text);
      // The name buffer may have moved the record.
      record = Zv_JsAPI_SvgAssoc_Element(assoc, nullptr);
      // The field has 16 bits. A larger reference would be cut to another name, 0x10000 to 0 for
      // example, so it is not stored and the old family stays.
      if (record != nullptr && name <= 0xFFFF) {
        zv::plix::store_u16(record + at_font_family, static_cast<uint16_t>(name));
      }
      break;
    }
    case Field::font_size:
      // Negative sizes are stored as 0: -5 becomes 0, and 14 stays 14.
      zv::plix::store_u16(record + at_font_size, static_cast<uint16_t>(out.half < 0 ? 0 : out.half));
      break;
    case Field::stroke_width: zv::plix::store_u32(record + at_stroke_width, out.word); break;
  }
  // Comes after the store, so whatever reacts to the change finds the new value in the record.
  Zv_JsAPI_SvgElement_Changed(assoc);
  return JS_UNDEFINED;
}

// A new style object of the element on every read.
JSValue element_style(JSContext*, JSValueConst this_val, int, JSValueConst*) {
  if (s_style == nullptr) return JS_UNDEFINED;
  // The receiver is the element's wrapper and is placed under the key that style_record later
  // reads. Two reads of `style` give two distinct objects over the same record.
  return Zv_JsAPI_CreateHoldingObject(s_style->prototype, s_style->element_key, this_val);
}

// The class needs a constructor function, but calling it builds nothing; style objects come from
// element_style.
JSValue style_no_constructor(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// An accessor under a name outside the API's name table.
void define_by_name(JSValueConst object, const char* name, JSCFunction* getter,
                    JSCFunction* setter) {
  JSContext* context = zv::js::api_context();
  const JSAtom atom = JS_NewAtom(context, name);
  JSValue get = JS_NewCFunction2(context, getter, name, 0, JS_CFUNC_generic, 0);
  JSValue set = JS_NewCFunction2(context, setter, name, 1, JS_CFUNC_generic, 0);
  (void)JS_DefinePropertyGetSet(context, object, atom, get, set, JS_PROP_ENUMERABLE);
  // The atom is this function's own reference and is released here. The getter and setter are not
  // freed, since JS_DefinePropertyGetSet takes them over.
  JS_FreeAtom(context, atom);
}

}  // namespace

void Zv_JsAPI_SvgStyle_Init(ZvJsSvgStyleClass* style, JSAtom element_key) {
  s_style = style;
  // The key is stored before any style object can be made. It is borrowed, so its owner has to
  // keep it alive as long as the class is in use.
  style->element_key = element_key;
  style->prototype = Zv_JsAPI_DefineHiddenClass(magic("StyleConstructor"), &style_no_constructor);
  // A borrowed view of the prototype; the reference itself stays in the class until Deinit.
  const JSValueConst p = style->prototype;
  Zv_JsAPI_DefineAccessor(p, magic("display"), &style_get<Field::display>,
                          &style_set<Field::display>);
  Zv_JsAPI_DefineAccessor(p, magic("opacity"), &style_get<Field::opacity>,
                          &style_set<Field::opacity>);
  Zv_JsAPI_DefineAccessor(p, magic("fillOpacity"), &style_get<Field::fill_opacity>,
                          &style_set<Field::fill_opacity>);
  define_by_name(p, "fill", &style_get<Field::fill>, &style_set<Field::fill>);
  Zv_JsAPI_DefineAccessor(p, magic("visibility"), &style_get<Field::visibility>,
                          &style_set<Field::visibility>);
  Zv_JsAPI_DefineAccessor(p, magic("fontFamily"), &style_get<Field::font_family>,
                          &style_set<Field::font_family>);
  Zv_JsAPI_DefineAccessor(p, magic("fontSize"), &style_get<Field::font_size>,
                          &style_set<Field::font_size>);
  Zv_JsAPI_DefineAccessor(p, magic("fontWeight"), &style_get<Field::font_weight>,
                          &style_set<Field::font_weight>);
  Zv_JsAPI_DefineAccessor(p, magic("textDecoration"), &style_get<Field::text_decoration>,
                          &style_set<Field::text_decoration>);
  // Decided once, at set-up: for an app without API 5.1 the property does not exist at all.
  const ZvJsApiVersion v5_1{5, 1, 0, {}};
  if (Zv_JsAPI_Version_IsSupportedByApp(&v5_1)) {
    Zv_JsAPI_DefineAccessor(p, magic("strokeWidth"), &style_get<Field::stroke_width>,
                            &style_set<Field::stroke_width>);
  }
}

void Zv_JsAPI_SvgStyle_AddTo(JSValueConst prototype) {
  if (!ZV_PORT_ASSERT(s_style != nullptr)) return;
  JSContext* context = zv::js::api_context();
  // Created by the first class that asks; later calls find it and reuse it.
  if (JS_IsUndefined(s_style->getter)) {
    s_style->getter = JS_NewCFunction2(context, &element_style,
                                       Zv_JsAPI_MagicString_GetText(magic("style")), 0,
                                       JS_CFUNC_generic, 0);
  }
  // Defining the property consumes a reference, so a duplicate is passed and the class keeps its
  // own for the next prototype and for Deinit. With no setter given, `style` itself cannot be
  // assigned.
  if (JS_IsException(s_style->getter) ||
      JS_DefinePropertyGetSet(context, prototype, zv::js::magic_atom(magic("style")),
                              JS_DupValue(context, s_style->getter), JS_UNDEFINED,
                              JS_PROP_ENUMERABLE) < 0) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    // Failing to define the getter ends the app, after the pending exception has been reported.
    Zv_Bramoport_Fatal(__FILE__, __LINE__);
  }
}

// Both values go back to undefined, which lets AddTo create a fresh getter after another Init.
// Style objects that outlive this call find s_style null and read as undefined.
void Zv_JsAPI_SvgStyle_Deinit(ZvJsSvgStyleClass* style) {
  JS_FreeValue(zv::js::api_context(), style->prototype);
  style->prototype = JS_UNDEFINED;
  JS_FreeValue(zv::js::api_context(), style->getter);
  style->getter = JS_UNDEFINED;
  s_style = nullptr;
}
