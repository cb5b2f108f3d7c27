// Attribute properties: values read and written in the element record in the library's
// storage forms, by attribute id (the attribute's number and its storage type).

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "js/api/api_args.h"
#include "js/api/api_util.h"
#include "js/document/element_assoc.h"
#include "js/document/svg_document.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_store.h"
#include "plix/model/schema.h"
#include "plix/svgml/text_values.h"

using zv::plix::load_u16;
using zv::plix::load_u32;
using zv::plix::load_u8;

namespace {

// Moves attribute values between scripts and the raw bytes of an element record. Both directions
// go through locate, which turns a wrapper and an attribute id into an address and a storage type;
// Get and Set then switch on that type, with an int32 as the common form. GetAsJs and SetFromJs
// sit on top and translate that int32 from and to script values. An absent value is a marker in
// the record: Get answers it with false, and Set writes it when has_value is false.
constexpr uint32_t props_unset_word = 0x80000000u, inherit_word = 0xC0000000u;

struct Slot {
  uint8_t* at = nullptr;  // the value's bytes in the record
  uint32_t type = 0;      // storage type
  uint32_t type_word = 0;
};

// The attribute's bytes in the wrapper's element; false when the element has no such attribute.
bool locate(const ZvJsSvgAssoc* assoc, uint16_t attribute, Slot* out) {
  // Resolved again on each call, so the address in the slot is for immediate use and must not be
  // kept.
  uint8_t* element = Zv_JsAPI_SvgAssoc_Element(assoc, nullptr);
  if (element == nullptr) return false;
  // Filled in before the attribute is looked up, so that a caller can still name the element's
  // type in its message when the lookup fails. It stays 0 when the element itself is gone.
  out->type_word = load_u32(element + zv::plix::at_type);
  uint32_t value_type = 0;
  const uint32_t position = get_attribute_offset(element, attribute, &value_type);
  if (position == props_unset_word) return false;
  out->at = element + position;
  // The storage type sits in bits 8 to 12 of the value type: 0x1203 gives 0x12, that is 18.
  out->type = (value_type >> 8) & 0x1F;
  return true;
}

}  // namespace

bool Zv_JsAPI_SvgProps_Get(const ZvJsSvgAssoc* assoc, uint16_t attribute, int32_t* out_value) {
  Slot slot;
  if (!locate(assoc, attribute, &slot)) {
    std::fprintf(stderr, "Invalid attribute: 0x%x for SVGELEM type: 0x%x\n", attribute,
                 slot.type_word);
    return false;
  }
  switch (slot.type) {
    case 1:
      *out_value = static_cast<int8_t>(load_u8(slot.at));
      return true;
    case 2:
    case 18: {
      const uint16_t half = load_u16(slot.at);
      // Both 16-bit markers mean that there is no number here, so they are tested before the sign
      // extension would turn them into -32768 and -16384.
      if (half == 0x8000 || half == 0xC000) return false;
      const int32_t value = static_cast<int16_t>(half);
      *out_value = slot.type == 18 ? value * 256 : value;
      return true;
    }
    case 3:
    case 5:
    case 6: {
      const uint32_t word = load_u32(slot.at);
      if (word == props_unset_word || word == inherit_word) return false;
      *out_value = static_cast<int32_t>(word);
      return true;
    }
    case 7: {
      // Only the low half carries the number, and it is signed: 0x0000FFF6 reads as -10.
      const uint32_t word = load_u32(slot.at);
      if (word == props_unset_word || word == 0x40000000u) return false;
      *out_value = static_cast<int16_t>(word & 0xFFFF);
      return true;
    }
    case 10: {
      const uint32_t word = load_u32(slot.at);
      if (word == props_unset_word) return false;
      *out_value = static_cast<int32_t>(word);
      return true;
    }
    case 8:
    case 20:
      *out_value = load_u16(slot.at);
      return true;
    default:
      std::fprintf(stderr, "Attribute type not handled: 0x%x\n", slot.type);
      return false;
  }
}

JSValue Zv_JsAPI_SvgProps_Set(const ZvJsSvgAssoc* assoc, int32_t value, bool has_value,
                              uint16_t attribute) {
  // Tested apart from locate, which returns the same false for a lost element and for an unknown
  // attribute; scripts get a different error for each.
  if (Zv_JsAPI_SvgAssoc_Element(assoc, nullptr) == nullptr) {
    return Zv_JsAPI_SvgElement_NonexistentError();
  }
  Slot slot;
  if (!locate(assoc, attribute, &slot)) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Invalid attribute: 0x%x for SVGELEM type: 0x%x",
                          attribute, slot.type_word);
  }
  const auto word = static_cast<uint32_t>(value);
  switch (slot.type) {
    case 1:
      zv::plix::store_u8(slot.at, has_value ? static_cast<uint8_t>(word) : 0xC0);
      break;
    case 2:
      zv::plix::store_u16(slot.at, has_value ? static_cast<uint16_t>(word) : 0xC000);
      break;
    case 3:
    case 6:
      zv::plix::store_u32(slot.at, has_value ? word : inherit_word);
      break;
    // Clearing bit 30 makes one comparison catch both markers. 0x80000000 is stored as 0x7FFFFFFF
    // and 0xC0000000 as 0xBFFFFFFF, so Get does not take a given colour for a missing one.
    case 5:
      // A real colour never equals a marker.
      zv::plix::store_u32(slot.at, !has_value                                 ? inherit_word
                                   : (word & 0xBFFFFFFFu) == props_unset_word ? word - 1
                                                                              : word);
      break;
    case 7:
      // The upper half is cleared, so -10 is stored as 0x0000FFF6, which Get extends back to -10.
      zv::plix::store_u32(slot.at, has_value ? (word & 0xFFFF) : props_unset_word);
      break;
    case 10:
      zv::plix::store_u32(slot.at, has_value ? word : props_unset_word);
      break;
    // The caller's number has 16 fraction bits and the record keeps 8: 1.5 arrives as 98304 and is
    // stored as 384, which Get multiplies back to 98304. The two 32-bit markers are mapped to
    // their 16-bit forms first, because dividing them would lose them.
    case 18: {
      uint16_t half = 0xC000;
      if (has_value && word == props_unset_word) {
        half = 0x8000;
      } else if (has_value && word != inherit_word) {
        half = static_cast<uint16_t>(value / 256);  // toward zero
      }
      zv::plix::store_u16(slot.at, half);
      break;
    }
    default:
      return Zv_JsAPI_Error(kzv_js_type_error, "Attribute type not handled: 0x%x", slot.type);
  }
  // Reached only after a store; the unhandled types have returned above without touching the
  // record.
  Zv_JsAPI_SvgElement_Changed(assoc);
  return JS_UNDEFINED;
}

JSValue Zv_JsAPI_SvgProps_GetAsJs(JSValueConst this_value, uint16_t attribute) {
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(this_value);
  if (assoc == nullptr) return Zv_JsAPI_SvgElement_NonexistentError();
  JSContext* context = zv::js::api_context();
  int32_t value = 0;
  // Get's false covers a marker as well as an attribute the element lacks, and a script sees
  // undefined for both.
  if (!Zv_JsAPI_SvgProps_Get(assoc, attribute, &value)) return JS_UNDEFINED;
  // The type comes from the attribute id here, not from the record, and it decides how the same
  // int32 is shown to the script.
  switch ((attribute >> 8) & 0x1F) {
    case 8:
      return JS_NewString(context, get_name_string(assoc->view, static_cast<uint32_t>(value)));
    case 20: {
      // Built-in and registered types by the library's name table, others as name offsets.
      const char* name = handler_id_name(assoc->view, static_cast<uint32_t>(value));
      return JS_NewString(context, name != nullptr ? name : "");
    }
    // Unsigned, so that a colour with its top bit set, such as 0xFF0000FF, does not reach the
    // script as a negative number.
    case 5:
      return JS_NewUint32(context, static_cast<uint32_t>(value));
    // Both types arrive with 16 fraction bits, since Get has already widened type 18: 98304
    // becomes 1.5.
    case 6:
    case 18:
      return JS_NewFloat64(context, value / 65536.0);
    default:
      return JS_NewInt32(context, value);
  }
}

JSValue Zv_JsAPI_SvgProps_SetFromJs(JSValueConst this_value, JSValueConst value,
                                    uint16_t attribute, uint32_t arg_type) {
  const ZvJsSvgAssoc* assoc = Zv_JsAPI_SvgAssoc_Get(this_value);
  if (assoc == nullptr) return Zv_JsAPI_SvgElement_NonexistentError();
  // Assigning undefined clears the attribute: Set ignores the 0 and stores the marker of the
  // storage type.
  if (JS_IsUndefined(value)) return Zv_JsAPI_SvgProps_Set(assoc, 0, false, attribute);
  union {
    int8_t i8;
    uint16_t u16;
    int16_t i16;
    int32_t i32;
    uint32_t u32;
    double d;
  } out{};
  ZvJsArgSpec spec{&out, arg_type, 0, 0, nullptr};
  JSValueConst args[1] = {value};
  JSValue error = Zv_JsAPI_ConvertArgs(1, args, &spec, 1, true);
  if (JS_IsException(error)) return error;
  int32_t stored = 0;
  // The member read must be the one the converter wrote for this arg_type; kinds not listed are
  // read as int32.
  switch (arg_type) {
    case kzv_js_arg_int8: stored = out.i8; break;
    case kzv_js_arg_uint16: stored = out.u16; break;
    case kzv_js_arg_int16: stored = out.i16; break;
    case kzv_js_arg_uint32: stored = static_cast<int32_t>(out.u32); break;
    // 1.5 becomes 98304. 40000.0 would need 2621440000, which is beyond int32, and is stored as
    // INT32_MAX.
    case kzv_js_arg_double: {
      // Saturated: a cast of an out-of-range double is undefined.
      const double fixed = std::trunc(out.d * 65536.0);
      stored = fixed >= 2147483647.0 ? INT32_MAX
               : fixed <= -2147483648.0 ? INT32_MIN
                                        : static_cast<int32_t>(fixed);
      break;
    }
    default: stored = out.i32; break;
  }
  return Zv_JsAPI_SvgProps_Set(assoc, stored, true, attribute);
}
