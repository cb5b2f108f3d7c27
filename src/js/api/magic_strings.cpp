/*
 * Maps magic ids to engine atoms, string values and text, and maps a string value back to its id.
 * The atoms live in the ApiCore singleton, which the registration fills for the current engine
 * context, so it has to run before ids are turned into atoms. The value and text conversions check
 * the id first and end the app on a bad one; the atom lookup and the reverse lookup make no such
 * check.
 */
#include "js/api/magic_strings.h"

#include "js/api/api_core.h"
#include "js/engine/quickjs_extensions.h"
#include "js/jcontext/jcontext.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_console.h"

namespace zv::js {

namespace {

constexpr size_t longest_name = magic_longest();

bool check_id(uint16_t id) {
  if (magic_valid(id)) return true;
  jerry_port_log(3, "Invalid magic id: 0x%x\n", id);
  Zv_Bramoport_Fatal(__FILE__, __LINE__);
  return false;
}

}  // namespace

JSAtom magic_atom(uint16_t id) { return ApiCore::the().atom(id); }

}  // namespace zv::js

using zv::js::ApiCore;

JSValue Zv_JsAPI_MagicString_ToValue(uint16_t id) {
  if (!zv::js::check_id(id)) return JS_UNDEFINED;
  JSContext* context = jerry_port_get_current_context();
  const JSAtom atom = ApiCore::the().atom(id);
  if (context == nullptr || atom == JS_ATOM_NULL) return JS_UNDEFINED;
  return JS_AtomToString(context, atom);
}

const char* Zv_JsAPI_MagicString_GetText(uint16_t id) {
  if (!zv::js::check_id(id)) return "";
  // Both tables hold literals: their texts are terminated.
  return zv::js::magic_text(id).data();
}

uint16_t Zv_JsAPI_MagicString_IdOf(JSValueConst value) {
  // The characters are copied to the stack and looked up by text, which is why no atom is needed
  // to recognise a name.
  char text[zv::js::longest_name];
  const int length = zv_qjs_string_ascii(value, text, sizeof text);
  if (length < 0) return zv::js::magic_none;
  return zv::js::magic_id_of(std::string_view(text, static_cast<size_t>(length)));
}

void Zv_JsAPI_MagicString_Register() {
  ApiCore::the().register_magic(jerry_port_get_current_context());
}
