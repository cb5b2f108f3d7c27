/*
 * Separates what outlives a JavaScript engine from what belongs to the running one. Constructor
 * indices and native class ids last as long as the ApiCore, while atoms and class registrations
 * are made on first use in the engine bound by register_magic. release_magic must run while that
 * engine is alive, since it frees the atoms through its context. native_class registers
 * finalize_native, which later finds the kind again by class id and releases the object's state.
 */
#include "js/api/api_core.h"

#include "base/sys/assert.h"
#include "js/api/api_util.h"
#include "js/engine/quickjs_extensions.h"
#include "js/port/bramoport.h"

namespace zv::js {

namespace {

// The finalizer of every native kind: the native state goes, nothing else happens (it may run
// inside any allocation of the engine).
void finalize_native(JSRuntime*, JSValue value) {
  const JSClassID class_id = zv_qjs_class_id(value);
  ApiCore* core = ApiCore::installed_core();
  const ZvJsNativeInfo* info = core != nullptr ? core->native_info(class_id) : nullptr;
  void* native = JS_GetOpaque(value, class_id);
  if (info != nullptr && info->release != nullptr && native != nullptr) info->release(native);
}

}  // namespace

ApiCore::ApiCore(ApiSettings settings) : m_settings(settings) {
  if (m_settings.timer_clock_ms == nullptr) m_settings.timer_clock_ms = Zv_Bramoport_GetMonotonicMs;
}

void ApiCore::register_magic(JSContext* context) {
  // Atoms of an engine bound earlier are freed through their own context before it is replaced; an
  // atom number means nothing in another engine.
  release_magic();
  m_context = context;
}

void ApiCore::release_magic() {
  if (m_context != nullptr) {
    for (JSAtom& atom : m_atoms) {
      if (atom != JS_ATOM_NULL) JS_FreeAtom(m_context, atom);
      atom = JS_ATOM_NULL;
    }
  }
  m_context = nullptr;
}

JSAtom ApiCore::atom(uint16_t id) {
  if (m_context == nullptr || !magic_valid(id)) return JS_ATOM_NULL;
  JSAtom& atom = m_atoms[id];
  if (atom == JS_ATOM_NULL) {
    const std::string_view text = magic_text(id);
    // The engine's own predefined names come back as its atoms, so they are shared.
    atom = JS_NewAtomLen(m_context, text.data(), text.size());
  }
  // The table keeps the reference, so callers must not free the atom. One that could not be made
  // stays JS_ATOM_NULL and is tried again on the next call.
  return atom;
}

int ApiCore::constructor_index(JSCFunction* function) {
  for (size_t i = 0; i < m_constructor_count; ++i) {
    if (m_constructors[i] == function) return static_cast<int>(i);
  }
  // The set of constructors is fixed by the program: running out is a build fault.
  if (m_constructor_count == m_constructors.size()) {
    ZV_Assert_Fatal(__FILE__, __LINE__, __func__, "too many native constructors", 0);
  }
  m_constructors[m_constructor_count] = function;
  return static_cast<int>(m_constructor_count++);
}

JSCFunction* ApiCore::constructor(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_constructor_count) return nullptr;
  return m_constructors[static_cast<size_t>(index)];
}

}  // namespace zv::js

namespace zv::js {

JSClassID ApiCore::native_class(const ZvJsNativeInfo* info) {
  if (info == nullptr || m_context == nullptr) return 0;
  JSClassID class_id = 0;
  for (size_t i = 0; i < m_native_kind_count; ++i) {
    if (m_native_kinds[i].info == info) class_id = m_native_kinds[i].class_id;
  }
  if (class_id == 0) {
    if (m_native_kind_count == m_native_kinds.size()) return 0;
    // class_id is 0 here, which makes JS_NewClassID hand out a fresh id.
    class_id = JS_NewClassID(&class_id);
    m_native_kinds[m_native_kind_count++] = NativeKind{info, class_id};
  }
  JSRuntime* runtime = JS_GetRuntime(m_context);
  // The id outlasts an engine but its registration does not: a kind first met in one runtime is
  // found in the table under the next and registered there with the same id. If JS_NewClass fails,
  // the entry stays and a later call tries again.
  if (!JS_IsRegisteredClass(runtime, class_id)) {
    const JSClassDef definition{info->name, finalize_native, nullptr, nullptr, nullptr};
    if (JS_NewClass(runtime, class_id, &definition) != 0) return 0;
  }
  return class_id;
}

const ZvJsNativeInfo* ApiCore::native_info(JSClassID class_id) const {
  for (size_t i = 0; i < m_native_kind_count; ++i) {
    if (m_native_kinds[i].class_id == class_id) return m_native_kinds[i].info;
  }
  return nullptr;
}

}  // namespace zv::js
