#include "js/api/api_smo.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <array>
#include <vector>

#include "base/codec/cbor_item.h"
#include "js/api/api_util.h"
#include "js/engine/quickjs_extensions.h"
#include "js/jcontext/js_value.h"
#include "js/port/bramoport.h"

namespace zv::js {

namespace {

namespace cbor = zv::codec::cbor;

void drop_exception(JSContext* context) { JsValue dropped(context, JS_GetException(context)); }

// Writing -------------------------------------------------------------------------------------

struct Writer {
  JSContext* context;
  ZvJsSmoEncodeHook hook;
  void* hook_data;
  uint8_t* cursor;     // none while sizing
  uint32_t remaining;  // sizing: bytes counted so far
  // The one pass that only reads plain data: it gives up (not_quiet) before anything that could
  // run a script (a getter, a proxy, an array with holes), so giving up changes nothing.
  bool quiet = false;
  // The quiet pass's last prototype found to give no enumerable names (no script runs in it).
  const void* checked_proto = nullptr;
};

// The quiet pass met something it does not read: the value is encoded in two passes.
constexpr uint32_t not_quiet = 0x7FFF'0000u;

uint32_t write_value(Writer& w, JSValueConst value, uint32_t depth);

// The SMO serialisers' primitives, inline (a record is a few dozen of them): the same bytes,
// sizes and statuses. Sizing adds to `remaining`; writing needs the room first.
constexpr uint32_t major_unsigned = 0;
constexpr uint32_t major_negative = 1;
constexpr uint32_t major_bytes = 2;
constexpr uint32_t major_text = 3;
constexpr uint32_t major_array = 4;
constexpr uint32_t major_map = 5;

uint32_t put_head(Writer& w, uint32_t major, uint64_t argument) {
  const uint32_t size = cbor::head_size(argument);
  if (w.cursor == nullptr) {
    w.remaining += size;
    return ZV_SMO_SUCCESS;
  }
  if (w.remaining < size) return ZV_SMO_NO_SPACE;
  w.cursor = cbor::write_head(w.cursor, major, argument);
  w.remaining -= size;
  return ZV_SMO_SUCCESS;
}

// A head and its bytes; without data the bytes are zeros, as the port allocator's buffer
// holds them.
uint32_t put_string(Writer& w, uint32_t major, const void* data, uint32_t length) {
  const uint32_t status = put_head(w, major, length);
  if (status != ZV_SMO_SUCCESS) return status;
  if (w.cursor == nullptr) {
    w.remaining += length;
    return ZV_SMO_SUCCESS;
  }
  if (w.remaining < length) return ZV_SMO_NO_SPACE;
  if (length != 0) {
    if (data != nullptr) {
      std::memcpy(w.cursor, data, length);
    } else {
      std::memset(w.cursor, 0, length);
    }
  }
  w.cursor += length;
  w.remaining -= length;
  return ZV_SMO_SUCCESS;
}

uint32_t put_integer(Writer& w, int64_t value) {
  if (value >= 0) return put_head(w, major_unsigned, static_cast<uint64_t>(value));
  // -1 - value, without overflow for INT64_MIN.
  return put_head(w, major_negative, ~static_cast<uint64_t>(value));
}

uint32_t put_symbol(Writer& w, uint32_t code) {
  if (w.cursor == nullptr) {
    w.remaining += 1;
    return ZV_SMO_SUCCESS;
  }
  if (w.remaining < 1) return ZV_SMO_NO_SPACE;
  *w.cursor++ = static_cast<uint8_t>(0xF4 + code);
  w.remaining -= 1;
  return ZV_SMO_SUCCESS;
}

uint32_t write_number(Writer& w, double number) {
  // 2^63: the first value outside the signed 64-bit range.
  constexpr double limit = 9223372036854775808.0;
  if (!std::isnan(number) && number >= -limit && number < limit) {
    const auto integer = static_cast<int64_t>(number);
    if (static_cast<double>(integer) == number) return put_integer(w, integer);
  }
  // Always the nine-byte form.
  if (w.cursor == nullptr) {
    w.remaining += 9;
    return ZV_SMO_SUCCESS;
  }
  if (w.remaining < 9) return ZV_SMO_NO_SPACE;
  uint64_t bits;
  std::memcpy(&bits, &number, sizeof bits);
  *w.cursor++ = 0xFB;
  for (int shift = 56; shift >= 0; shift -= 8) *w.cursor++ = static_cast<uint8_t>(bits >> shift);
  w.remaining -= 9;
  return ZV_SMO_SUCCESS;
}

uint32_t write_text(Writer& w, const char* text, size_t length) {
  if (length > UINT32_MAX) return kzv_js_smo_write_no_form;
  return put_string(w, major_text, text, static_cast<uint32_t>(length));
}

uint32_t write_string(Writer& w, JSValueConst value) {
  size_t length = 0;
  const char* view = nullptr;
  // ASCII text is its own UTF-8: written from the engine's string without a conversion.
  if (zv_qjs_string_ascii_view(value, &view, &length)) return write_text(w, view, length);
  const char* text = JS_ToCStringLen(w.context, &length, value);
  if (text == nullptr) {
    drop_exception(w.context);
    return kzv_js_smo_write_engine_failed;
  }
  const uint32_t status = write_text(w, text, length);
  JS_FreeCString(w.context, text);
  return status;
}

uint32_t write_array(Writer& w, JSValueConst array, uint32_t depth) {
  if (w.quiet) {
    // Read in place: nothing that runs a script comes between the look and the writing.
    const JSValue* elements = nullptr;
    uint32_t length = 0;
    if (!zv_qjs_plain_array_values(array, &elements, &length)) return not_quiet;
    uint32_t status = put_head(w, major_array, length);
    for (uint32_t index = 0; status == 0 && index < length; ++index) {
      status = write_value(w, elements[index], depth - 1);
    }
    return status;
  }
  JsValue length_value(w.context, JS_GetProperty(w.context, array, zv_qjs_length_atom()));
  uint32_t length = 0;
  if (length_value.is_exception() || JS_ToUint32(w.context, &length, length_value.get()) < 0) {
    drop_exception(w.context);
    return kzv_js_smo_write_engine_failed;
  }
  uint32_t status = put_head(w, major_array, length);
  for (uint32_t index = 0; status == 0 && index < length; ++index) {
    JsValue element(w.context, JS_GetPropertyUint32(w.context, array, index));
    if (element.is_exception()) {
      drop_exception(w.context);
      return kzv_js_smo_write_engine_failed;
    }
    status = write_value(w, element.get(), depth - 1);
  }
  return status;
}

// The names a for-in loop visits: enumerable string keys, own first, then those inherited
// that no nearer object shadows.
// Atoms in order; most objects have a few names, kept without a heap block (a message's
// records are encoded at every send).
class AtomList {
 public:
  void push_back(JSAtom atom) {
    if (m_size < m_inline.size()) {
      m_inline[m_size] = atom;
    } else {
      if (m_size == m_inline.size()) m_heap.assign(m_inline.begin(), m_inline.end());
      m_heap.push_back(atom);
    }
    ++m_size;
  }
  size_t size() const { return m_size; }
  JSAtom operator[](size_t i) const { return m_size > m_inline.size() ? m_heap[i] : m_inline[i]; }

 private:
  std::array<JSAtom, 16> m_inline{};
  std::vector<JSAtom> m_heap;
  size_t m_size = 0;
};

class PropertyNames {
 public:
  explicit PropertyNames(JSContext* context) : m_context(context) {}
  ~PropertyNames() {
    for (size_t i = 0; i < m_seen.size(); ++i) JS_FreeAtom(m_context, m_seen[i]);
  }
  PropertyNames(const PropertyNames&) = delete;
  PropertyNames& operator=(const PropertyNames&) = delete;

  bool collect(JSValueConst object) {
    // Most objects inherit nothing enumerable (a plain object's chain ends at Object.prototype,
    // whose names are all hidden): their own names are the whole answer, and reading the
    // prototypes' names only to shadow nothing would cost more than the rest of the encoding.
    // A record's few names are read from its shape, without the engine's name table.
    std::array<JSAtom, 16> own;
    const int count = zv_qjs_plain_enumerable_keys(m_context, object, own.data(), own.size());
    if (count >= 0) {
      for (int i = 0; i < count; ++i) {
        m_seen.push_back(own[i]);
        m_enumerable.push_back(own[i]);
      }
      return true;
    }
    if (zv_qjs_inherits_no_enumerable(m_context, object)) return add_own(object);
    JsValue current(m_context, JS_DupValue(m_context, object));
    while (JS_IsObject(current.get())) {
      if (!add_own(current.get())) return false;
      JsValue next(m_context, JS_GetPrototype(m_context, current.get()));
      if (next.is_exception()) return false;
      current = std::move(next);
    }
    return true;
  }
  const AtomList& enumerable() const { return m_enumerable; }

 private:
  // One object's own names, after those already seen (nearer objects') and unless they shadow
  // one of those.
  bool add_own(JSValueConst object) {
    JSPropertyEnum* table = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(m_context, &table, &count, object, JS_GPN_STRING_MASK) < 0) {
      return false;
    }
    const size_t seen_before = m_seen.size();
    for (uint32_t i = 0; i < count; ++i) {
      const JSAtom atom = table[i].atom;
      bool shadowed = false;
      for (size_t j = 0; j < seen_before && !shadowed; ++j) shadowed = m_seen[j] == atom;
      if (shadowed) {
        JS_FreeAtom(m_context, atom);
        continue;
      }
      m_seen.push_back(atom);
      if (table[i].is_enumerable) m_enumerable.push_back(atom);
    }
    js_free(m_context, table);
    return true;
  }

  JSContext* m_context;
  AtomList m_seen;  // owns one reference of each atom
  AtomList m_enumerable;
};

// A name that is not plain ASCII (or an index), through a string value: it may hold NUL
// characters.
uint32_t write_key(Writer& w, JSAtom atom) {
  JsValue key(w.context, JS_AtomToString(w.context, atom));
  if (key.is_exception()) {
    drop_exception(w.context);
    return kzv_js_smo_write_engine_failed;
  }
  return write_string(w, key.get());
}

uint32_t write_key_text(Writer& w, JSAtom atom) {
  const char* view = nullptr;
  size_t length = 0;
  if (zv_qjs_atom_ascii_view(w.context, atom, &view, &length)) return write_text(w, view, length);
  return write_key(w, atom);
}

// A plain record's names and values read in place, as write_array's elements.
uint32_t write_quiet_map(Writer& w, JSValueConst object, uint32_t depth) {
  std::array<ZvQjsPair, 16> own;
  std::array<ZvQjsText, 16> texts;
  const int count = zv_qjs_plain_data_props(w.context, object, own.data(), texts.data(),
                                            own.size(), &w.checked_proto);
  if (count < 0) return not_quiet;
  uint32_t status = put_head(w, major_map, static_cast<uint64_t>(count));
  for (int i = 0; status == 0 && i < count; ++i) {
    status = texts[i].text != nullptr ? write_text(w, texts[i].text, texts[i].length)
                                      : write_key(w, own[i].name);
    if (status == 0) status = write_value(w, own[i].value, depth - 1);
  }
  return status;
}

uint32_t write_map(Writer& w, JSValueConst object, uint32_t depth) {
  if (w.quiet) return write_quiet_map(w, object, depth);
  PropertyNames names(w.context);
  if (!names.collect(object)) {
    drop_exception(w.context);
    return kzv_js_smo_write_engine_failed;
  }
  uint32_t status = put_head(w, major_map, names.enumerable().size());
  for (size_t i = 0; status == 0 && i < names.enumerable().size(); ++i) {
    const JSAtom atom = names.enumerable()[i];
    status = write_key_text(w, atom);
    if (status != 0) break;
    JsValue member(w.context, JS_GetProperty(w.context, object, atom));
    if (member.is_exception()) {
      drop_exception(w.context);
      return kzv_js_smo_write_engine_failed;
    }
    status = write_value(w, member.get(), depth - 1);
  }
  return status;
}

uint32_t write_value(Writer& w, JSValueConst value, uint32_t depth) {
  uint32_t hook_status = 0;
  if (w.hook != nullptr && w.hook(w.hook_data, value, &w.cursor, &w.remaining, &hook_status)) {
    return hook_status;
  }
  if (JS_IsObject(value)) {
    const int kind = zv_qjs_buffer_kind(value);
    if (kind >= 1 && kind <= 3) {
      uint8_t* data = nullptr;
      size_t length = 0;
      (void)zv_qjs_buffer_bytes(value, &data, &length);
      if (length > UINT32_MAX) return kzv_js_smo_write_no_form;
      return put_string(w, major_bytes, data, static_cast<uint32_t>(length));
    }
    if (depth == 0) return kzv_js_smo_write_too_deep;
    const int is_array = JS_IsArray(w.context, value);
    if (is_array < 0) {
      drop_exception(w.context);
      return kzv_js_smo_write_engine_failed;
    }
    return is_array != 0 ? write_array(w, value, depth) : write_map(w, value, depth);
  }
  if (JS_IsUndefined(value)) {
    return put_symbol(w, ZV_SMO_SYMBOL_UNDEFINED);
  }
  if (JS_IsNull(value)) {
    return put_symbol(w, ZV_SMO_SYMBOL_NULL);
  }
  if (JS_IsBool(value)) {
    return put_symbol(
        w, JS_ToBool(w.context, value) != 0 ? ZV_SMO_SYMBOL_TRUE : ZV_SMO_SYMBOL_FALSE);
  }
  if (JS_VALUE_GET_TAG(value) == JS_TAG_INT) return put_integer(w, JS_VALUE_GET_INT(value));
  if (JS_IsNumber(value)) {
    double number = 0;
    (void)JS_ToFloat64(w.context, &number, value);
    return write_number(w, number);
  }
  if (JS_IsString(value)) return write_string(w, value);
  return kzv_js_smo_write_no_form;
}

// Reading -------------------------------------------------------------------------------------

// A stack of plain records from the hooks, grown by doubling: the decoder's open containers
// and the items they have so far. It may start on a block its owner gives back.
template <class T>
class HookStack {
 public:
  explicit HookStack(ZvSmoAllocHooks* hooks) : m_hooks(hooks) {}
  ~HookStack() {
    if (m_owned) m_hooks->free(m_hooks, m_items);
  }
  HookStack(const HookStack&) = delete;
  HookStack& operator=(const HookStack&) = delete;

  void start_on(T* items, uint32_t capacity) {
    m_items = items;
    m_capacity = capacity;
  }
  bool push(const T& item) {
    if (m_size == m_capacity && !grow()) return false;
    m_items[m_size++] = item;
    return true;
  }
  T& back() { return m_items[m_size - 1]; }
  T* at(uint32_t index) { return m_items + index; }
  uint32_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  void shrink(uint32_t size) { m_size = size; }

 private:
  bool grow() {
    const uint32_t capacity = m_capacity == 0 ? 16 : m_capacity * 2;
    auto* items = static_cast<T*>(m_hooks->alloc(m_hooks, sizeof(T) * capacity));
    if (items == nullptr) return false;
    if (m_size > 0) std::memcpy(static_cast<void*>(items), m_items, sizeof(T) * m_size);
    if (m_owned) m_hooks->free(m_hooks, m_items);
    m_items = items;
    m_capacity = capacity;
    m_owned = true;
    return true;
  }

  ZvSmoAllocHooks* m_hooks;
  T* m_items = nullptr;
  uint32_t m_size = 0;
  uint32_t m_capacity = 0;
  bool m_owned = false;
};

// An open container: its items are the pairs from `base` on. Nothing of it exists in the
// engine until it is complete, when it is made at once with all of them.
struct Frame {
  uint32_t base;
  uint32_t expected;
  uint32_t filled;
  bool is_map;
};

struct Reader {
  JSContext* context;
  ZvSmoAllocHooks* hooks;
  HookStack<Frame> frames;
  HookStack<ZvQjsPair> pairs;  // owned names and values
  void* first_block = nullptr;  // both stacks' first room, taken at the first container
  // Names already made (a new reference each), by their text: the holder's table, or else
  // one for this input alone, used from its ninth key on (records of one kind repeat theirs;
  // a single record pays nothing for it).
  ZvJsSmoKeyTable* keys;
  ZvJsSmoKeyTable own_keys;  // cleared when first used
  static constexpr uint32_t uncached_keys = 8;
  uint32_t keys_made = 0;

  Reader(JSContext* context_in, ZvSmoAllocHooks* hooks_in, ZvJsSmoKeyTable* keys_in)
      : context(context_in), hooks(hooks_in), frames(hooks_in), pairs(hooks_in), keys(keys_in) {}
  ~Reader() {
    for (uint32_t i = 0; i < pairs.size(); ++i) {
      JS_FreeValue(context, pairs.at(i)->value);
      if (pairs.at(i)->name != JS_ATOM_NULL) JS_FreeAtom(context, pairs.at(i)->name);
    }
    if (first_block != nullptr) hooks->free(hooks, first_block);
    if (keys == &own_keys) Zv_JsSmo_KeyTable_Clear(&own_keys);
  }

  // The key's atom (a new reference), JS_ATOM_NULL with an exception pending when the engine
  // has no room.
  JSAtom key_atom(const uint8_t* text, uint32_t length) {
    if (keys == nullptr && ++keys_made > uncached_keys) {
      std::memset(static_cast<void*>(&own_keys), 0, sizeof own_keys);
      keys = &own_keys;
    }
    const char* chars = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    if (keys == nullptr || length == 0) return JS_NewAtomLen(context, chars, length);
    // Two places a name may be in, by its length and ends (a record's few names seldom
    // share them).
    const uint32_t hash = length * 31 + text[0] * 7u + text[length - 1];
    constexpr uint32_t size = std::size(ZvJsSmoKeyTable{}.entries);
    ZvJsSmoKeyTable::Entry* first = &keys->entries[hash % size];
    ZvJsSmoKeyTable::Entry* second = &keys->entries[(hash + 1) % size];
    for (ZvJsSmoKeyTable::Entry* entry : {first, second}) {
      if (entry->atom != JS_ATOM_NULL && entry->length == length &&
          std::memcmp(entry->text, chars, length) == 0) {
        return JS_DupAtom(context, entry->atom);
      }
    }
    const JSAtom atom = JS_NewAtomLen(context, chars, length);
    const char* view = nullptr;
    size_t view_length = 0;
    // Only a name the engine keeps as the same bytes (ASCII) can be found by them.
    if (atom != JS_ATOM_NULL && zv_qjs_atom_ascii_view(context, atom, &view, &view_length) &&
        view_length == length) {
      ZvJsSmoKeyTable::Entry* slot = first->atom == JS_ATOM_NULL ? first : second;
      if (slot->atom != JS_ATOM_NULL) JS_FreeAtom(context, slot->atom);
      *slot = ZvJsSmoKeyTable::Entry{view, length, JS_DupAtom(context, atom)};
    }
    return atom;
  }

  static constexpr uint32_t first_frames = 16;
  static constexpr uint32_t first_pairs = 32;
  // The caller's room for the stacks' first items, if it gives some.
  Frame* given_frames = nullptr;
  ZvQjsPair* given_pairs = nullptr;
  bool started = false;

  // The stacks' first room at the first container: the caller's, or else one block from the
  // hooks for both (a message's records fit). False when the hooks have none.
  bool take_first_block() {
    if (started) return true;
    if (given_frames != nullptr) {
      frames.start_on(given_frames, first_frames);
      pairs.start_on(given_pairs, first_pairs);
      started = true;
      return true;
    }
    static_assert(sizeof(Frame) * first_frames % alignof(ZvQjsPair) == 0);
    first_block =
        hooks->alloc(hooks, sizeof(Frame) * first_frames + sizeof(ZvQjsPair) * first_pairs);
    if (first_block == nullptr) return false;
    auto* bytes = static_cast<uint8_t*>(first_block);
    frames.start_on(reinterpret_cast<Frame*>(bytes), first_frames);
    pairs.start_on(reinterpret_cast<ZvQjsPair*>(bytes + sizeof(Frame) * first_frames),
                   first_pairs);
    started = true;
    return true;
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
};

// A new value of a scalar item (a number, symbol, text or byte string); an exception when the
// engine has no room.
JSValue scalar_value(JSContext* context, const cbor::Item& item) {
  switch (item.kind) {
    case cbor::ItemKind::Integer:
      return JS_NewInt64(context, item.integer);
    case cbor::ItemKind::Double:
      return number_value(context, item.number);
    case cbor::ItemKind::Symbol:
      return item.symbol == ZV_SMO_SYMBOL_FALSE  ? JS_FALSE
             : item.symbol == ZV_SMO_SYMBOL_TRUE ? JS_TRUE
             : item.symbol == ZV_SMO_SYMBOL_NULL ? JS_NULL
                                                 : JS_UNDEFINED;
    case cbor::ItemKind::Text:
      return JS_NewStringLen(context,
                             item.data != nullptr ? reinterpret_cast<const char*>(item.data) : "",
                             item.length);
    case cbor::ItemKind::Bytes:
      return JS_NewArrayBufferCopy(context, item.data, item.length);
    default:
      return JS_UNDEFINED;
  }
}

// Makes the top frame's container of its items, which it takes; the frame is closed.
JSValue make_container(Reader& r) {
  const Frame frame = r.frames.back();
  r.frames.shrink(r.frames.size() - 1);
  ZvQjsPair* items = r.pairs.at(frame.base);
  const uint32_t count = r.pairs.size() - frame.base;
  r.pairs.shrink(frame.base);  // taken below whatever the outcome
  // Keys become own data properties whatever they are: "__proto__" included, never a setter.
  return frame.is_map ? zv_qjs_new_record(r.context, items, count)
                      : zv_qjs_new_array_from(r.context, items, count);
}

// Hands a complete value (owned) to the open container, closing every one it completes;
// the first value when none is open. False when the engine refuses a container.
bool place(Reader& r, JSValue value, JSValue& result) {
  while (!r.frames.empty()) {
    Frame& frame = r.frames.back();
    if (frame.is_map) {
      r.pairs.back().value = value;  // the pair its key opened
    } else if (!r.pairs.push(ZvQjsPair{value, JS_ATOM_NULL})) {
      JS_FreeValue(r.context, value);
      return false;
    }
    if (++frame.filled < frame.expected) return true;
    value = make_container(r);
    if (JS_IsException(value)) {
      drop_exception(r.context);
      return false;
    }
  }
  result = value;
  return true;
}

bool is_container(const cbor::Item& item) {
  return item.kind == cbor::ItemKind::Map || item.kind == cbor::ItemKind::Array;
}

// A map key: text only, its atom made at once. The status is what a key of any other kind
// gives: malformed, after its value would have been made (a byte string without room in the
// engine is short of memory first).
uint32_t take_key(Reader& r, const cbor::Item& item) {
  if (item.kind == cbor::ItemKind::Text) {
    const JSAtom key = r.key_atom(item.data, item.length);
    if (key == JS_ATOM_NULL) {
      drop_exception(r.context);
      return kzv_js_smo_read_malformed;
    }
    // Its value comes next, into this pair.
    if (!r.pairs.push(ZvQjsPair{JS_UNDEFINED, key})) {
      JS_FreeAtom(r.context, key);
      return ZV_SMO_NO_MEMORY;
    }
    return kzv_js_smo_read_ok;
  }
  if (item.kind == cbor::ItemKind::Bytes) {
    JSValue made = JS_NewArrayBufferCopy(r.context, item.data, item.length);
    if (JS_IsException(made)) {
      drop_exception(r.context);
      return ZV_SMO_NO_MEMORY;
    }
    JS_FreeValue(r.context, made);
  }
  return kzv_js_smo_read_malformed;
}

uint32_t decode(Reader& r, const uint8_t* data, uint32_t length, JSValue* out_value) {
  JSValue result = JS_UNDEFINED;
  uint32_t offset = 0;
  uint32_t status = kzv_js_smo_read_ok;
  for (;;) {
    if (offset == length) {
      // Only an empty input ends here before any value (the number 0).
      if (!r.frames.empty()) {
        status = kzv_js_smo_read_malformed;
      } else {
        result = JS_NewInt32(r.context, 0);
      }
      break;
    }
    const uint32_t remaining = length - offset;
    cbor::Item item;
    const ZvSmoStatus parsed = cbor::decode(data + offset, remaining, item);
    if (parsed != ZV_SMO_SUCCESS) {
      status = parsed == ZV_SMO_TRUNCATED ? uint32_t{kzv_js_smo_read_malformed} : uint32_t{parsed};
      break;
    }
    offset += item.size;
    const bool container = is_container(item);
    if (container) {
      // Every item takes at least one byte (a pair two): a count the rest of the input cannot
      // hold is malformed, not an invitation to build a huge container. (A container's size
      // is its head.)
      const uint32_t per_item = item.kind == cbor::ItemKind::Map ? 2 : 1;
      if (uint64_t{item.length} * per_item > remaining - item.size) {
        status = kzv_js_smo_read_malformed;
        break;
      }
    }
    const Frame* top = r.frames.empty() ? nullptr : &r.frames.back();
    if (top != nullptr && top->is_map && r.pairs.size() - top->base == top->filled) {
      status = container ? uint32_t{kzv_js_smo_read_malformed} : take_key(r, item);
      if (status != kzv_js_smo_read_ok) break;
      continue;
    }
    JSValue value;
    if (container) {
      if (item.length > 0) {
        if (!r.take_first_block() ||
            !r.frames.push(Frame{r.pairs.size(), item.length, 0,
                                 item.kind == cbor::ItemKind::Map})) {
          status = kzv_js_smo_read_no_memory;
          break;
        }
        continue;
      }
      value = item.kind == cbor::ItemKind::Map ? JS_NewObject(r.context) : JS_NewArray(r.context);
    } else {
      value = scalar_value(r.context, item);
    }
    if (JS_IsException(value)) {
      drop_exception(r.context);
      status = kzv_js_smo_read_no_memory;
      break;
    }
    if (!place(r, value, result)) {
      status = kzv_js_smo_read_no_memory;
      break;
    }
    if (r.frames.empty()) break;
  }
  if (status != kzv_js_smo_read_ok) {
    *out_value = JS_UNDEFINED;
    return status;
  }
  *out_value = result;
  return kzv_js_smo_read_ok;
}

// The quiet pass's block: a message's limit and then some.
constexpr size_t quiet_scratch_bytes = 1280;

void* heap_alloc(ZvSmoAllocHooks*, size_t size) { return ::operator new(size, std::nothrow); }
void heap_free(ZvSmoAllocHooks*, void* block) { ::operator delete(block); }
ZvSmoAllocHooks s_heap_hooks{&heap_alloc, &heap_free};

}  // namespace

}  // namespace zv::js

using namespace zv::js;

bool Zv_JsSmo_EncodeValue(JSValueConst value, uint8_t** out_buffer, uint32_t* out_length,
                          JSValue* out_error, ZvJsSmoEncodeHook hook, void* hook_data) {
  if (!ZV_PORT_ASSERT(out_buffer != nullptr && out_length != nullptr && out_error != nullptr)) {
    return false;
  }
  *out_buffer = nullptr;
  *out_length = 0;
  *out_error = JS_UNDEFINED;
  JSContext* context = api_context();
  // Plain data (a message's records) is written once into a scratch block, since reading it
  // twice can give nothing different; anything else, or more than the block holds, is sized
  // and then written as before (a getter that answers differently the second time fails).
  if (hook == nullptr) {
    uint8_t scratch[quiet_scratch_bytes];
    Writer quiet{context, nullptr, nullptr, scratch, sizeof scratch, true};
    if (write_value(quiet, value, kzv_js_smo_max_depth) == 0) {
      const uint32_t size = static_cast<uint32_t>(sizeof scratch) - quiet.remaining;
      auto* buffer = static_cast<uint8_t*>(Zv_Bramoport_Malloc(size > 0 ? size : 1));
      if (buffer == nullptr) {
        *out_error = Zv_JsAPI_ErrorOutOfMemory("Failed to allocate buffer for cbor allocation");
        return false;
      }
      std::memcpy(buffer, scratch, size);
      *out_buffer = buffer;
      *out_length = size;
      return true;
    }
  }
  Writer sizing{context, hook, hook_data, nullptr, 0};
  if (write_value(sizing, value, kzv_js_smo_max_depth) != 0) {
    *out_error = Zv_JsAPI_Error(kzv_js_error, "Failed to calculate size from cbor");
    return false;
  }
  const uint32_t size = sizing.remaining;
  auto* buffer = static_cast<uint8_t*>(Zv_Bramoport_Malloc(size > 0 ? size : 1));
  if (buffer == nullptr) {
    *out_error = Zv_JsAPI_ErrorOutOfMemory("Failed to allocate buffer for cbor allocation");
    return false;
  }
  Writer writing{context, hook, hook_data, buffer, size};
  // A value that wrote fewer bytes than it counted (a getter that answered differently) is as
  // wrong as one that wanted more: the buffer would carry bytes nobody wrote.
  if (write_value(writing, value, kzv_js_smo_max_depth) != 0 || writing.remaining != 0) {
    Zv_Bramoport_Free(buffer);
    *out_error = Zv_JsAPI_Error(kzv_js_error, "Failed to serialize cbor into buffer");
    return false;
  }
  *out_buffer = buffer;
  *out_length = size;
  return true;
}

uint32_t Zv_JsSmo_DecodeBuffer(ZvSmoAllocHooks* hooks, const uint8_t* data, uint32_t length,
                               JSValue* out_value) {
  *out_value = JS_UNDEFINED;
  JSContext* context = api_context();
  if (context == nullptr || (data == nullptr && length > 0)) return kzv_js_smo_read_refused;
  Reader reader(context, hooks != nullptr ? hooks : &s_heap_hooks, nullptr);
  return decode(reader, data, length, out_value);
}

uint32_t Zv_JsSmo_DecodeBufferWithKeys(ZvSmoAllocHooks* hooks, ZvJsSmoKeyTable* table,
                                       const uint8_t* data, uint32_t length, JSValue* out_value) {
  *out_value = JS_UNDEFINED;
  JSContext* context = api_context();
  if (context == nullptr || (data == nullptr && length > 0)) return kzv_js_smo_read_refused;
  // A message's records fit here, without a block from the hooks.
  std::array<Frame, Reader::first_frames> frames;
  std::array<ZvQjsPair, Reader::first_pairs> pairs;
  Reader reader(context, hooks != nullptr ? hooks : &s_heap_hooks, table);
  reader.given_frames = frames.data();
  reader.given_pairs = pairs.data();
  return decode(reader, data, length, out_value);
}

void Zv_JsSmo_KeyTable_Clear(ZvJsSmoKeyTable* table) {
  JSContext* context = api_context();
  for (ZvJsSmoKeyTable::Entry& entry : table->entries) {
    if (entry.atom != JS_ATOM_NULL && context != nullptr) JS_FreeAtom(context, entry.atom);
    entry = ZvJsSmoKeyTable::Entry{nullptr, 0, JS_ATOM_NULL};
  }
}
