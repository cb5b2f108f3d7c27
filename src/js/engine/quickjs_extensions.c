// Our additions to the JavaScript engine. This file compiles the engine itself (it includes
// quickjs.c as it ships), so the additions read the engine's own structures without a patch:
// the frame chain and line tables, the object list with shapes and property storage, the atom
// table and the job queue. Nothing here allocates from or frees into the engine's heap, except
// the name strings that frame queries hand back.

#include "quickjs.c"

#include "quickjs_extensions.h"

// Script frames ---------------------------------------------------------------------------

static JSFunctionBytecode* zv_frame_bytecode(JSStackFrame* sf) {
  if (JS_VALUE_GET_TAG(sf->cur_func) != JS_TAG_OBJECT) return NULL;
  JSObject* p = JS_VALUE_GET_OBJ(sf->cur_func);
  if (!js_class_has_bytecode(p->class_id)) return NULL;
  return p->u.func.function_bytecode;
}

uint32_t zv_qjs_frame_count(JSContext* ctx) {
  uint32_t count = 0;
  for (JSStackFrame* sf = ctx->rt->current_stack_frame; sf != NULL; sf = sf->prev_frame) {
    if (zv_frame_bytecode(sf) != NULL) ++count;
  }
  return count;
}

// The file name of a frame's code, else of the nearest calling script frame that has one.
static JSAtom zv_frame_file_name(JSStackFrame* sf) {
  for (; sf != NULL; sf = sf->prev_frame) {
    JSFunctionBytecode* b = zv_frame_bytecode(sf);
    if (b != NULL && b->has_debug && b->debug.filename != JS_ATOM_NULL) {
      return b->debug.filename;
    }
  }
  return JS_ATOM_NULL;
}

// The line of a script frame's current position. Code that never leaves its first line keeps
// no line table: its line is that first one. -1 when the code has no debug information.
static int zv_frame_line(JSContext* ctx, JSStackFrame* sf, JSFunctionBytecode* b) {
  if (!b->has_debug) return -1;
  if (b->debug.pc2line_buf == NULL || sf->cur_pc == NULL) return b->debug.line_num;
  return find_line_num(ctx, b, (uint32_t)(sf->cur_pc - b->byte_code_buf - 1));
}

int zv_qjs_frame_position(JSContext* ctx, uint32_t index, JSValue* out_name,
                          uint32_t* out_line, uint32_t* out_column) {
  uint32_t seen = 0;
  for (JSStackFrame* sf = ctx->rt->current_stack_frame; sf != NULL; sf = sf->prev_frame) {
    JSFunctionBytecode* b = zv_frame_bytecode(sf);
    if (b == NULL) continue;
    if (seen++ != index) continue;
    const int line = zv_frame_line(ctx, sf, b);
    if (line < 0) return FALSE;
    if (out_name != NULL) {
      const JSAtom name = zv_frame_file_name(sf);
      *out_name = name != JS_ATOM_NULL ? JS_AtomToString(ctx, name)
                                       : JS_NewString(ctx, "<anonymous>");
    }
    if (out_line != NULL) *out_line = (uint32_t)line;
    if (out_column != NULL) *out_column = 1;
    return TRUE;
  }
  return FALSE;
}

// Error stacks ------------------------------------------------------------------------------
//
// The engine writes an error's "stack" text while it makes the error, in a form of its own
// ("    at f (file:line)"; code that never leaves its first line gets no line at all). Error
// objects get a definition hook through the engine's exotic-class methods, which sees that
// definition while the error's frames still run and writes our form in its place: one line per
// script frame, innermost first, "  at file:line:column" (column 1: the engine records none);
// "  at " alone for a frame whose position is unknown. A syntax error of compiled text, which
// the engine gives an own fileName and lineNumber just before, starts with that position.
// Every other definition on an error object goes on as the engine would do it.

// A string's characters as UTF-8, written without allocating from the engine.
static void zv_put_string(DynBuf* dbuf, const JSString* str) {
  for (uint32_t i = 0; i < str->len; ++i) {
    const uint32_t c = str->is_wide_char ? str->u.str16[i] : str->u.str8[i];
    uint8_t bytes[UTF8_CHAR_LEN_MAX];
    dbuf_put(dbuf, bytes, (size_t)unicode_to_utf8(bytes, c));
  }
}

// One line of the text: the position, or "  at " alone when the line is unknown (-1).
static void zv_put_position(DynBuf* dbuf, const JSString* file, int line) {
  if (dbuf->size > 0) dbuf_putc(dbuf, '\n');
  dbuf_putstr(dbuf, "  at ");
  if (line < 0) return;
  if (file != NULL) {
    zv_put_string(dbuf, file);
  } else {
    dbuf_putstr(dbuf, "<anonymous>");
  }
  dbuf_printf(dbuf, ":%d:1", line);
}

// The own data property `atom` of `p`, or undefined.
static JSValueConst zv_own_value(JSObject* p, JSAtom atom) {
  JSProperty* pr = NULL;
  JSShapeProperty* prs = find_own_property(&pr, p, atom);
  if (prs == NULL || (prs->flags & JS_PROP_TMASK) != JS_PROP_NORMAL) return JS_UNDEFINED;
  return pr->u.value;
}

// The text for an error being made; undefined when the buffer found no room, JS_EXCEPTION when
// the string did not (either way the engine's text stays).
static JSValue zv_stack_text(JSContext* ctx, JSObject* error) {
  DynBuf dbuf;
  js_dbuf_init(ctx, &dbuf);
  JSValueConst parsed_file = zv_own_value(error, JS_ATOM_fileName);
  JSValueConst parsed_line = zv_own_value(error, JS_ATOM_lineNumber);
  if (JS_VALUE_GET_TAG(parsed_file) == JS_TAG_STRING &&
      JS_VALUE_GET_TAG(parsed_line) == JS_TAG_INT) {
    zv_put_position(&dbuf, JS_VALUE_GET_STRING(parsed_file), JS_VALUE_GET_INT(parsed_line));
  }
  for (JSStackFrame* sf = ctx->rt->current_stack_frame; sf != NULL; sf = sf->prev_frame) {
    JSFunctionBytecode* b = zv_frame_bytecode(sf);
    if (b == NULL) continue;  // a native call: no script frame
    const JSAtom file = zv_frame_file_name(sf);
    zv_put_position(&dbuf, file != JS_ATOM_NULL ? ctx->rt->atom_array[file] : NULL,
                    zv_frame_line(ctx, sf, b));
    if (b->backtrace_barrier) break;
  }
  JSValue text = dbuf_error(&dbuf) ? JS_UNDEFINED
                                   : JS_NewStringLen(ctx, (const char*)dbuf.buf, dbuf.size);
  dbuf_free(&dbuf);
  return text;
}

static int zv_error_define_own_property(JSContext* ctx, JSValueConst this_obj, JSAtom prop,
                                        JSValueConst val, JSValueConst getter,
                                        JSValueConst setter, int flags) {
  // The engine's own definition: a string, writable and configurable, not enumerable.
  const int engine_stack =
      prop == JS_ATOM_stack && JS_VALUE_GET_TAG(val) == JS_TAG_STRING &&
      (flags & (JS_PROP_HAS_GET | JS_PROP_HAS_SET)) == 0 &&
      (flags & (JS_PROP_HAS_ENUMERABLE | JS_PROP_C_W_E)) ==
          (JS_PROP_HAS_ENUMERABLE | JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
  // Held while the text is made: when the engine runs out of room there, its out-of-memory
  // error takes the place of the pending one, which may be this very error (as it would
  // when its own text could not be made). The engine's text is kept then.
  JSValue error = JS_DupValue(ctx, this_obj);
  JSValue text = engine_stack ? zv_stack_text(ctx, JS_VALUE_GET_OBJ(error)) : JS_UNDEFINED;
  const int defined = JS_DefineProperty(ctx, error, prop, JS_IsString(text) ? text : val,
                                        getter, setter, flags | JS_PROP_NO_EXOTIC);
  JS_FreeValue(ctx, text);
  JS_FreeValue(ctx, error);
  return defined;
}

static const JSClassExoticMethods zv_error_exotic = {
    .define_own_property = zv_error_define_own_property,
};

void zv_qjs_install_error_stacks(JSRuntime* rt) {
  rt->class_array[JS_CLASS_ERROR].exotic = &zv_error_exotic;
}

// Heap walk ----------------------------------------------------------------------------------

typedef struct ZvWalk {
  JSRuntime* rt;
  ZvQjsWalkCallback callback;
  void* user;
} ZvWalk;

static void zv_report(ZvWalk* w, const void* parent, const void* block, int block_kind,
                      int ref_kind, ZvQjsStringRef name) {
  w->callback(w->user, parent, block, block_kind, ref_kind, name);
}

// The reference of an atom that names a property a script can see, or 0 for the engine's
// internal names (private symbols, deleted slots) and symbols, which have no text.
static ZvQjsStringRef zv_visible_name(JSRuntime* rt, JSAtom atom) {
  if (atom == JS_ATOM_NULL) return 0;
  if (__JS_AtomIsTaggedInt(atom)) return ((ZvQjsStringRef)atom << 1) | 1;
  if (atom >= (JSAtom)rt->atom_size) return 0;
  JSAtomStruct* s = rt->atom_array[atom];
  if (atom_is_free(s) || s->atom_type != JS_ATOM_TYPE_STRING) return 0;
  return (ZvQjsStringRef)s;
}

// A value that the walk follows: an object or a heap string.
static void zv_report_value(ZvWalk* w, const void* parent, JSValueConst value, int ref_kind,
                            ZvQjsStringRef name) {
  switch (JS_VALUE_GET_TAG(value)) {
    case JS_TAG_OBJECT:
      zv_report(w, parent, JS_VALUE_GET_OBJ(value), kzv_qjs_block_object, ref_kind, name);
      break;
    case JS_TAG_STRING:
      zv_report(w, parent, JS_VALUE_GET_PTR(value), kzv_qjs_block_string, ref_kind, name);
      break;
    default:
      break;
  }
}

static void zv_report_object_value(ZvWalk* w, const void* parent, JSValueConst value,
                                   int ref_kind) {
  if (JS_VALUE_GET_TAG(value) == JS_TAG_OBJECT) {
    zv_report(w, parent, JS_VALUE_GET_OBJ(value), kzv_qjs_block_object, ref_kind, 0);
  }
}

static void zv_expand_code(ZvWalk* w, JSFunctionBytecode* b) {
  if (b->has_debug) {
    const ZvQjsStringRef file = zv_visible_name(w->rt, b->debug.filename);
    if (file != 0) zv_report(w, b, (const void*)file, kzv_qjs_block_string, kzv_qjs_ref_none, 0);
    if (b->debug.pc2line_buf != NULL && b->debug.pc2line_len > 0) {
      zv_report(w, b, b->debug.pc2line_buf, kzv_qjs_block_position_table, kzv_qjs_ref_none, 0);
    }
  }
  for (int i = 0; i < b->cpool_count; ++i) {
    JSValueConst literal = b->cpool[i];
    if (JS_VALUE_GET_TAG(literal) != JS_TAG_FUNCTION_BYTECODE) continue;
    JSFunctionBytecode* inner = (JSFunctionBytecode*)JS_VALUE_GET_PTR(literal);
    if (inner == b) continue;
    zv_report(w, b, inner, kzv_qjs_block_compiled_code, kzv_qjs_ref_none, 0);
    zv_expand_code(w, inner);
  }
}

static void zv_walk_properties(ZvWalk* w, JSObject* p) {
  JSShape* sh = p->shape;
  if (sh == NULL || p->prop == NULL || sh->prop_count - sh->deleted_prop_count <= 0) return;
  const void* pairs = p->prop;
  zv_report(w, p, pairs, kzv_qjs_block_property_pair, kzv_qjs_ref_none, 0);
  for (int i = 0; i < sh->prop_count; ++i) {
    const JSShapeProperty* prs = &sh->prop[i];
    if (prs->atom == JS_ATOM_NULL) continue;  // a deleted slot
    const JSProperty* pr = &p->prop[i];
    const ZvQjsStringRef name = zv_visible_name(w->rt, prs->atom);
    if (name != 0) zv_report(w, pairs, (const void*)name, kzv_qjs_block_string, kzv_qjs_ref_name, 0);
    switch (prs->flags & JS_PROP_TMASK) {
      case JS_PROP_NORMAL:
        zv_report_value(w, pairs, pr->u.value, kzv_qjs_ref_value, name);
        break;
      case JS_PROP_GETSET:
        if (pr->u.getset.getter != NULL) {
          zv_report(w, pairs, pr->u.getset.getter, kzv_qjs_block_object, kzv_qjs_ref_getter, name);
        }
        if (pr->u.getset.setter != NULL) {
          zv_report(w, pairs, pr->u.getset.setter, kzv_qjs_block_object, kzv_qjs_ref_setter, name);
        }
        break;
      case JS_PROP_VARREF:
        if (pr->u.var_ref != NULL && pr->u.var_ref->pvalue != NULL) {
          zv_report_value(w, pairs, *pr->u.var_ref->pvalue, kzv_qjs_ref_value, name);
        }
        break;
      default:  // not yet created: nothing to follow
        break;
    }
  }
}

static void zv_walk_object(ZvWalk* w, JSObject* p) {
  zv_report(w, NULL, p, kzv_qjs_block_object, kzv_qjs_ref_none, 0);
  const int is_script_function = js_class_has_bytecode(p->class_id);
  if (is_script_function && p->u.func.function_bytecode != NULL) {
    JSFunctionBytecode* b = p->u.func.function_bytecode;
    zv_report(w, p, b, kzv_qjs_block_compiled_code, kzv_qjs_ref_none, 0);
    zv_expand_code(w, b);
  }
  if (p->shape != NULL && p->shape->proto != NULL) {
    zv_report(w, p, p->shape->proto, kzv_qjs_block_object, kzv_qjs_ref_prototype, 0);
  }
  switch (p->class_id) {
    case JS_CLASS_MAP:
    case JS_CLASS_SET:
    case JS_CLASS_WEAKMAP:
    case JS_CLASS_WEAKSET: {
      JSMapState* s = p->u.map_state;
      if (s == NULL) break;
      struct list_head* el;
      list_for_each(el, &s->records) {
        JSMapRecord* mr = list_entry(el, JSMapRecord, link);
        if (mr->empty) continue;
        zv_report_object_value(w, p, mr->key, kzv_qjs_ref_map_entry);
        zv_report_object_value(w, p, mr->value, kzv_qjs_ref_map_entry);
      }
      break;
    }
    case JS_CLASS_PROMISE: {
      JSPromiseData* s = p->u.promise_data;
      if (s == NULL) break;
      zv_report_object_value(w, p, s->promise_result, kzv_qjs_ref_promise_result);
      for (int k = 0; k < 2; ++k) {
        struct list_head* el;
        list_for_each(el, &s->promise_reactions[k]) {
          JSPromiseReactionData* rd = list_entry(el, JSPromiseReactionData, link);
          zv_report_object_value(w, p, rd->handler,
                                 k == 0 ? kzv_qjs_ref_fulfil_reaction : kzv_qjs_ref_reject_reaction);
        }
      }
      break;
    }
    case JS_CLASS_BOUND_FUNCTION: {
      JSBoundFunction* bf = p->u.bound_function;
      if (bf == NULL) break;
      zv_report_object_value(w, p, bf->func_obj, kzv_qjs_ref_binding_or_target);
      if (bf->argc == 0) {
        zv_report_object_value(w, p, bf->this_val, kzv_qjs_ref_bound_this);
      } else {
        zv_report_object_value(w, p, bf->this_val, kzv_qjs_ref_bound_argument);
        for (int i = 0; i < bf->argc; ++i) {
          zv_report_object_value(w, p, bf->argv[i], kzv_qjs_ref_bound_argument);
        }
      }
      break;
    }
    case JS_CLASS_ARRAY:
    case JS_CLASS_ARGUMENTS:
      // A fast array keeps its elements outside the property storage.
      if (p->fast_array && p->u.array.u.values != NULL) {
        for (uint32_t i = 0; i < p->u.array.count; ++i) {
          const ZvQjsStringRef index = ((ZvQjsStringRef)__JS_AtomFromUInt32(i) << 1) | 1;
          zv_report_value(w, p, p->u.array.u.values[i], kzv_qjs_ref_value, index);
        }
      }
      break;
    default:
      if (p->class_id >= JS_CLASS_UINT8C_ARRAY && p->class_id <= JS_CLASS_DATAVIEW) {
        JSTypedArray* ta = p->u.typed_array;
        if (ta != NULL && ta->buffer != NULL) {
          zv_report(w, p, ta->buffer, kzv_qjs_block_object, kzv_qjs_ref_array_buffer, 0);
        }
      } else if (is_script_function && p->u.func.var_refs != NULL &&
                 p->u.func.function_bytecode != NULL) {
        // The scope: one cell per captured variable, each holding its value under the
        // variable's name.
        JSFunctionBytecode* b = p->u.func.function_bytecode;
        for (int i = 0; i < b->closure_var_count; ++i) {
          JSVarRef* ref = p->u.func.var_refs[i];
          if (ref == NULL) continue;
          zv_report(w, p, ref, kzv_qjs_block_object, kzv_qjs_ref_scope, 0);
          if (ref->pvalue != NULL) {
            zv_report_value(w, ref, *ref->pvalue, kzv_qjs_ref_value,
                            zv_visible_name(w->rt, b->closure_var[i].var_name));
          }
        }
      }
      break;
  }
  zv_walk_properties(w, p);
}

void zv_qjs_walk_heap(JSRuntime* rt, ZvQjsWalkCallback callback, void* user) {
  ZvWalk walk = {rt, callback, user};
  struct list_head* el;
  list_for_each(el, &rt->gc_obj_list) {
    JSGCObjectHeader* gp = list_entry(el, JSGCObjectHeader, link);
    if (gp->gc_obj_type == JS_GC_OBJ_TYPE_JS_OBJECT) zv_walk_object(&walk, (JSObject*)gp);
  }
  // The atom table, then the strings it holds beyond the built-in ones.
  zv_report(&walk, NULL, rt->atom_array, kzv_qjs_block_literal_storage, kzv_qjs_ref_none, 0);
  for (int i = JS_ATOM_END; i < rt->atom_size; ++i) {
    JSAtomStruct* s = rt->atom_array[i];
    if (!atom_is_free(s) && s != NULL) {
      zv_report(&walk, NULL, s, kzv_qjs_block_string, kzv_qjs_ref_none, 0);
    }
  }
  for (int i = 1; i < JS_ATOM_END && i < rt->atom_size; ++i) {
    JSAtomStruct* s = rt->atom_array[i];
    if (!atom_is_free(s) && s != NULL) {
      zv_report(&walk, NULL, s, kzv_qjs_block_string, kzv_qjs_ref_none, 0);
    }
  }
  // The code of the outermost script frame, when a script runs.
  JSFunctionBytecode* outermost = NULL;
  for (JSStackFrame* sf = rt->current_stack_frame; sf != NULL; sf = sf->prev_frame) {
    JSFunctionBytecode* b = zv_frame_bytecode(sf);
    if (b != NULL) outermost = b;
  }
  if (outermost != NULL) {
    zv_report(&walk, NULL, outermost, kzv_qjs_block_compiled_code, kzv_qjs_ref_none, 0);
    zv_expand_code(&walk, outermost);
  }
}

size_t zv_qjs_string_ref_text(JSRuntime* rt, ZvQjsStringRef ref, char* buffer, size_t size) {
  if (buffer == NULL || size == 0) return 0;
  buffer[0] = '\0';
  if (ref == 0) return 0;
  if (ref & 1) {
    const JSAtom atom = (JSAtom)(ref >> 1);
    if (!__JS_AtomIsTaggedInt(atom)) return 0;
    return (size_t)snprintf(buffer, size, "%u", __JS_AtomToUInt32(atom));
  }
  const JSString* s = (const JSString*)ref;
  size_t n = 0;
  for (uint32_t i = 0; i < s->len; ++i) {
    const uint32_t c = s->is_wide_char ? s->u.str16[i] : s->u.str8[i];
    // Text beyond ASCII is shown as '?': the listing is for people and tests.
    if (n + 1 < size) buffer[n] = c < 0x80 ? (char)c : '?';
    ++n;
  }
  buffer[n + 1 < size ? n : size - 1] = '\0';
  return n;
}

// Jobs, collection, tear-down -------------------------------------------------------------

uint32_t zv_qjs_pending_job_count(JSRuntime* rt) {
  uint32_t count = 0;
  struct list_head* el;
  list_for_each(el, &rt->job_list) ++count;
  return count;
}

size_t zv_qjs_gc_threshold(JSRuntime* rt) { return rt->malloc_gc_threshold; }

uint32_t zv_qjs_free_runtime_checked(JSRuntime* rt) {
  // The first steps of the engine's own tear-down; they may run twice.
  JS_FreeValueRT(rt, rt->current_exception);
  rt->current_exception = JS_NULL;
  struct list_head *el, *el1;
  list_for_each_safe(el, el1, &rt->job_list) {
    JSJobEntry* e = list_entry(el, JSJobEntry, link);
    for (int i = 0; i < e->argc; i++) JS_FreeValueRT(rt, e->argv[i]);
    js_free_rt(rt, e);
  }
  init_list_head(&rt->job_list);
  JS_RunGC(rt);
  uint32_t left = 0;
  list_for_each(el, &rt->gc_obj_list) ++left;
  if (left == 0) JS_FreeRuntime(rt);
  return left;
}

// Values the API looks into -----------------------------------------------------------------

int zv_qjs_string_ascii(JSValueConst value, char* buffer, size_t size) {
  if (JS_VALUE_GET_TAG(value) != JS_TAG_STRING) return -1;
  JSString* p = JS_VALUE_GET_STRING(value);
  if (p->len > size) return -1;
  for (uint32_t i = 0; i < p->len; ++i) {
    const uint32_t c = p->is_wide_char ? p->u.str16[i] : p->u.str8[i];
    if (c >= 0x80) return -1;
    buffer[i] = (char)c;
  }
  return (int)p->len;
}

int zv_qjs_buffer_bytes(JSValueConst value, uint8_t** out_data, size_t* out_length) {
  if (JS_VALUE_GET_TAG(value) != JS_TAG_OBJECT) return FALSE;
  JSObject* p = JS_VALUE_GET_OBJ(value);
  if (p->class_id == JS_CLASS_ARRAY_BUFFER || p->class_id == JS_CLASS_SHARED_ARRAY_BUFFER) {
    JSArrayBuffer* abuf = p->u.array_buffer;
    if (abuf == NULL || abuf->detached) return FALSE;
    *out_data = abuf->data;
    *out_length = (size_t)abuf->byte_length;
    return TRUE;
  }
  if (p->class_id < JS_CLASS_UINT8C_ARRAY || p->class_id > JS_CLASS_DATAVIEW) return FALSE;
  JSTypedArray* ta = p->u.typed_array;
  if (ta == NULL || ta->buffer == NULL) return FALSE;
  JSArrayBuffer* abuf = ta->buffer->u.array_buffer;
  if (abuf == NULL || abuf->detached) return FALSE;
  // A view never reaches past its buffer, however the engine's bookkeeping stands.
  if ((uint64_t)ta->offset + ta->length > (uint64_t)abuf->byte_length) return FALSE;
  *out_data = abuf->data + ta->offset;
  *out_length = ta->length;
  return TRUE;
}

int zv_qjs_buffer_kind(JSValueConst value) {
  uint8_t* data = NULL;
  size_t length = 0;
  if (!zv_qjs_buffer_bytes(value, &data, &length)) return 0;
  const JSClassID id = JS_VALUE_GET_OBJ(value)->class_id;
  if (id == JS_CLASS_ARRAY_BUFFER || id == JS_CLASS_SHARED_ARRAY_BUFFER) return 1;
  if (id == JS_CLASS_DATAVIEW) return 4;
  if (id >= JS_CLASS_UINT8C_ARRAY && id <= JS_CLASS_UINT32_ARRAY) return 2;
  return 3;
}

int zv_qjs_inherits_no_enumerable(JSContext* ctx, JSValueConst value) {
  if (JS_VALUE_GET_TAG(value) != JS_TAG_OBJECT) return FALSE;
  JSObject* p = JS_VALUE_GET_OBJ(value);
  if (p->is_exotic) return FALSE;
  for (p = p->shape->proto; p != NULL; p = p->shape->proto) {
    if (p->is_exotic) return FALSE;
    JSShape* sh = p->shape;
    JSShapeProperty* prs = get_shape_prop(sh);
    for (int i = 0; i < sh->prop_count; i++, prs++) {
      if (prs->atom != JS_ATOM_NULL && (prs->flags & JS_PROP_ENUMERABLE) &&
          JS_AtomGetKind(ctx, prs->atom) == JS_ATOM_KIND_STRING) {
        return FALSE;
      }
    }
  }
  return TRUE;
}

// The own enumerable string keys of a plain record in order (see
// zv_qjs_plain_enumerable_keys), into `names`, or with their values into `pairs` (borrowed).
static int zv_ascii_view(const JSString* p, const char** out_text, size_t* out_length);

// True when the string could name an index (its first character a digit).
static int zv_may_be_index(const JSString* p) {
  if (p->len == 0) return FALSE;
  const uint32_t c = p->is_wide_char ? p->u.str16[0] : p->u.str8[0];
  return c >= '0' && c <= '9';
}

static int zv_plain_names(JSContext* ctx, JSValueConst value, JSAtom* names, ZvQjsPair* pairs,
                          ZvQjsText* texts, uint32_t capacity, int data_only, int dup,
                          const void** checked_proto) {
  if (JS_VALUE_GET_TAG(value) != JS_TAG_OBJECT) return -1;
  JSObject* p = JS_VALUE_GET_OBJ(value);
  if (checked_proto != NULL && *checked_proto != NULL && !p->is_exotic &&
      p->shape->proto == *checked_proto) {
    // The chain above was walked already, and nothing could change it since.
  } else if (!zv_qjs_inherits_no_enumerable(ctx, value)) {
    return -1;
  } else if (checked_proto != NULL) {
    *checked_proto = p->shape->proto;
  }
  JSShape* sh = p->shape;
  JSShapeProperty* prs = get_shape_prop(sh);
  uint32_t count = 0;
  for (int i = 0; i < sh->prop_count; i++, prs++) {
    const JSAtom atom = prs->atom;
    if (atom == JS_ATOM_NULL || !(prs->flags & JS_PROP_ENUMERABLE)) continue;
    // A number-like name is an index (or a tagged one is); symbols are not string keys.
    const JSString* name = NULL;
    if (!__JS_AtomIsTaggedInt(atom)) {
      name = ctx->rt->atom_array[atom];
      if (name->atom_type != JS_ATOM_TYPE_STRING) continue;
    }
    uint32_t index = 0;
    const int is_index =
        (name == NULL || zv_may_be_index(name)) && JS_AtomIsArrayIndex(ctx, &index, atom);
    if (is_index || count == capacity) return -1;
    if (data_only && (prs->flags & JS_PROP_TMASK) != JS_PROP_NORMAL) return -1;
    if (names != NULL) names[count] = atom;
    if (pairs != NULL) pairs[count] = (ZvQjsPair){p->prop[i].u.value, atom};
    if (texts != NULL) {
      const char* text = NULL;
      size_t length = 0;
      if (name != NULL && zv_ascii_view(name, &text, &length)) {
        texts[count] = (ZvQjsText){text, (uint32_t)length};
      } else {
        texts[count] = (ZvQjsText){NULL, 0};
      }
    }
    ++count;
  }
  if (dup && names != NULL) {
    for (uint32_t i = 0; i < count; ++i) JS_DupAtom(ctx, names[i]);
  }
  return (int)count;
}


int zv_qjs_plain_enumerable_keys(JSContext* ctx, JSValueConst value, JSAtom* out,
                                 uint32_t capacity) {
  return zv_plain_names(ctx, value, out, NULL, NULL, capacity, FALSE, TRUE, NULL);
}

int zv_qjs_plain_data_props(JSContext* ctx, JSValueConst value, ZvQjsPair* out,
                            ZvQjsText* texts, uint32_t capacity, const void** checked_proto) {
  return zv_plain_names(ctx, value, NULL, out, texts, capacity, TRUE, FALSE, checked_proto);
}

int zv_qjs_plain_array_values(JSValueConst value, const JSValue** out_values,
                              uint32_t* out_count) {
  if (JS_VALUE_GET_TAG(value) != JS_TAG_OBJECT) return FALSE;
  const JSObject* p = JS_VALUE_GET_OBJ(value);
  if (p->class_id != JS_CLASS_ARRAY || !p->fast_array) return FALSE;
  // A length set beyond the elements leaves holes at the end.
  const JSValue length = p->prop[0].u.value;
  if (JS_VALUE_GET_TAG(length) != JS_TAG_INT ||
      (uint32_t)JS_VALUE_GET_INT(length) != p->u.array.count) {
    return FALSE;
  }
  *out_values = p->u.array.u.values;
  *out_count = p->u.array.count;
  return TRUE;
}

static int zv_ascii_view(const JSString* p, const char** out_text, size_t* out_length) {
  if (p->is_wide_char) return FALSE;
  for (uint32_t i = 0; i < p->len; ++i) {
    if (p->u.str8[i] >= 0x80) return FALSE;
  }
  *out_text = (const char*)p->u.str8;
  *out_length = p->len;
  return TRUE;
}

int zv_qjs_string_ascii_view(JSValueConst value, const char** out_text, size_t* out_length) {
  if (JS_VALUE_GET_TAG(value) != JS_TAG_STRING) return FALSE;
  return zv_ascii_view(JS_VALUE_GET_STRING(value), out_text, out_length);
}

int zv_qjs_atom_ascii_view(JSContext* ctx, JSAtom atom, const char** out_text,
                           size_t* out_length) {
  if (__JS_AtomIsTaggedInt(atom)) return FALSE;
  const JSAtomStruct* p = ctx->rt->atom_array[atom];
  if (p->atom_type != JS_ATOM_TYPE_STRING) return FALSE;
  return zv_ascii_view(p, out_text, out_length);
}

JSAtom zv_qjs_length_atom(void) { return JS_ATOM_length; }

int zv_qjs_float32_array(JSValueConst value, float** out_data, size_t* out_count) {
  if (JS_VALUE_GET_TAG(value) != JS_TAG_OBJECT) return FALSE;
  JSObject* p = JS_VALUE_GET_OBJ(value);
  if (p->class_id != JS_CLASS_FLOAT32_ARRAY) return FALSE;
  uint8_t* data = NULL;
  size_t length = 0;
  if (!zv_qjs_buffer_bytes(value, &data, &length)) return FALSE;
  *out_data = (float*)data;
  *out_count = length / sizeof(float);
  return TRUE;
}

int zv_qjs_promise_resolvers(JSContext* ctx, JSValueConst promise, JSValue out[2]) {
  JSPromiseData* s = JS_GetOpaque(promise, JS_CLASS_PROMISE);
  if (s == NULL || s->promise_state != JS_PROMISE_PENDING) return 0;
  return js_create_resolving_functions(ctx, out, promise) < 0 ? -1 : 1;
}

// A shape with prototype `proto` and `props` properties, none deleted.
static int zv_qjs_shape_is(const JSShape* sh, JSValueConst proto, int props) {
  return JS_VALUE_GET_TAG(proto) == JS_TAG_OBJECT && sh->proto == JS_VALUE_GET_OBJ(proto) &&
         sh->prop_count == props && sh->deleted_prop_count == 0;
}

// Held `refs` times, with no weak references, still extensible.
static int zv_qjs_is_held_plainly(const JSObject* p, int refs) {
  return p->header.ref_count == refs && p->extensible && p->first_weak_ref == NULL;
}

// As zv_qjs_is_held_plainly, with prototype `proto` and, when `props` is 0, no own properties
// at all; `known` is a shape already found to be so (null for none), updated.
static int zv_qjs_is_untouched(const JSObject* p, int refs, JSValueConst proto, int props,
                               const JSShape** known) {
  if (!zv_qjs_is_held_plainly(p, refs)) return FALSE;
  if (known != NULL && p->shape == *known) return TRUE;
  if (!zv_qjs_shape_is(p->shape, proto, props)) return FALSE;
  if (known != NULL) *known = p->shape;
  return TRUE;
}

void zv_qjs_hold_float32_column(JSContext* ctx, JSValueConst object, JSAtom name,
                                uint32_t length, ZvQjsFloat32Column* out) {
  out->array = JS_UNDEFINED;
  out->buffer = NULL;
  out->data = NULL;
  if (JS_VALUE_GET_TAG(object) != JS_TAG_OBJECT) return;
  JSObject* p = JS_VALUE_GET_OBJ(object);
  if (p->is_exotic) return;
  JSProperty* pr = NULL;
  const JSShapeProperty* prs = find_own_property(&pr, p, name);
  if (prs == NULL || (prs->flags & JS_PROP_TMASK) != JS_PROP_NORMAL ||
      JS_VALUE_GET_TAG(pr->u.value) != JS_TAG_OBJECT) {
    return;
  }
  JSObject* array = JS_VALUE_GET_OBJ(pr->u.value);
  if (array->class_id != JS_CLASS_FLOAT32_ARRAY || array->u.array.count != length) return;
  const JSTypedArray* ta = array->u.typed_array;
  if (ta == NULL || ta->offset != 0 || ta->length != length * sizeof(float)) return;
  JSObject* buffer = ta->buffer;
  const JSArrayBuffer* abuf = buffer->class_id == JS_CLASS_ARRAY_BUFFER ? buffer->u.array_buffer
                                                                         : NULL;
  if (abuf == NULL || abuf->detached || abuf->shared ||
      abuf->byte_length != (int)(length * sizeof(float))) {
    return;
  }
  out->array = JS_DupValue(ctx, pr->u.value);
  out->buffer = buffer;
  out->data = (float*)abuf->data;
}

void zv_qjs_release_float32_column(JSRuntime* rt, ZvQjsFloat32Column* column) {
  JS_FreeValueRT(rt, column->array);
  column->array = JS_UNDEFINED;
  column->buffer = NULL;
  column->data = NULL;
}

int zv_qjs_refill_held_float32_record(JSContext* ctx, JSValueConst value, const JSAtom* names,
                                      uint32_t count, uint32_t length, uint32_t fill_from,
                                      float fill, const ZvQjsFloat32Column* columns) {
  if (JS_VALUE_GET_TAG(value) != JS_TAG_OBJECT) return FALSE;
  JSObject* p = JS_VALUE_GET_OBJ(value);
  if (p->class_id != JS_CLASS_OBJECT || p->is_exotic ||
      !zv_qjs_is_untouched(p, 1, ctx->class_proto[JS_CLASS_OBJECT], (int)count, NULL)) {
    return FALSE;
  }
  const JSShapeProperty* prs = get_shape_prop(p->shape);
  const JSValueConst array_proto = ctx->class_proto[JS_CLASS_FLOAT32_ARRAY];
  const JSValueConst buffer_proto = ctx->class_proto[JS_CLASS_ARRAY_BUFFER];
  // Arrays (and buffers) made alike share their shape: checked once.
  const JSShape* array_shape = NULL;
  const JSShape* buffer_shape = NULL;
  for (uint32_t i = 0; i < count; ++i) {
    if (prs[i].atom != names[i] || prs[i].flags != JS_PROP_C_W_E) return FALSE;
    // The column's hold keeps its array, and the array its buffer, from being freed: the
    // same address is the same object, and what was checked when it was held still holds.
    JSValueConst element = p->prop[i].u.value;
    if (JS_VALUE_GET_TAG(element) != JS_TAG_OBJECT || columns[i].buffer == NULL ||
        JS_VALUE_GET_OBJ(element) != JS_VALUE_GET_OBJ(columns[i].array)) {
      return FALSE;
    }
    // Held by this record and by the column, by nothing else; a detached buffer leaves the
    // array no elements.
    const JSObject* array = JS_VALUE_GET_OBJ(element);
    if (!zv_qjs_is_untouched(array, 2, array_proto, 0, &array_shape) ||
        array->u.array.count != length ||
        !zv_qjs_is_untouched((const JSObject*)columns[i].buffer, 1, buffer_proto, 0,
                             &buffer_shape)) {
      return FALSE;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    float* data = columns[i].data;
    for (uint32_t e = fill_from; e < length; ++e) data[e] = fill;
  }
  return TRUE;
}

int zv_qjs_own_float32_array(JSValueConst object, JSAtom name, float** out_data,
                             size_t* out_count) {
  if (JS_VALUE_GET_TAG(object) != JS_TAG_OBJECT) return FALSE;
  JSObject* p = JS_VALUE_GET_OBJ(object);
  if (p->is_exotic) return FALSE;
  JSProperty* pr = NULL;
  JSShapeProperty* prs = find_own_property(&pr, p, name);
  if (prs == NULL || (prs->flags & JS_PROP_TMASK) != JS_PROP_NORMAL) return FALSE;
  return zv_qjs_float32_array(pr->u.value, out_data, out_count);
}

int zv_qjs_own_data_property(JSValueConst object, JSAtom name, JSValueConst* out_value) {
  if (JS_VALUE_GET_TAG(object) != JS_TAG_OBJECT) return -1;
  JSObject* p = JS_VALUE_GET_OBJ(object);
  if (p->is_exotic) return -1;
  JSProperty* pr = NULL;
  const JSShapeProperty* prs = find_own_property(&pr, p, name);
  if (prs == NULL) return 0;
  if ((prs->flags & JS_PROP_TMASK) != JS_PROP_NORMAL) return -1;
  *out_value = pr->u.value;
  return 1;
}

int zv_qjs_plain_lookup(JSValueConst object, JSAtom name, JSValue* out_value) {
  if (JS_VALUE_GET_TAG(object) != JS_TAG_OBJECT) return -1;
  JSObject* p = JS_VALUE_GET_OBJ(object);
  while (p != NULL) {
    if (p->is_exotic) return -1;
    JSProperty* pr = NULL;
    const JSShapeProperty* prs = find_own_property(&pr, p, name);
    if (prs != NULL) {
      if ((prs->flags & JS_PROP_TMASK) != JS_PROP_NORMAL) return -1;
      *out_value = JS_DupValue(NULL, pr->u.value);
      return 1;
    }
    p = p->shape->proto;
  }
  return 0;
}

int zv_qjs_plain_set(JSContext* ctx, JSValueConst object, JSAtom name, JSValue value) {
  if (JS_VALUE_GET_TAG(object) != JS_TAG_OBJECT) return -1;
  JSObject* p = JS_VALUE_GET_OBJ(object);
  if (p->is_exotic) return -1;
  JSProperty* pr = NULL;
  const JSShapeProperty* prs = find_own_property(&pr, p, name);
  if (prs != NULL) {
    if ((prs->flags & (JS_PROP_TMASK | JS_PROP_WRITABLE | JS_PROP_LENGTH)) != JS_PROP_WRITABLE) {
      return -1;
    }
    set_value(ctx, &pr->u.value, value);
    return 1;
  }
  if (!p->extensible) return -1;
  for (JSObject* q = p->shape->proto; q != NULL; q = q->shape->proto) {
    if (q->is_exotic || find_own_property(&pr, q, name) != NULL) return -1;
  }
  pr = add_property(ctx, p, name, JS_PROP_C_W_E);
  if (pr == NULL) {
    JS_FreeValue(ctx, value);
    return 0;
  }
  pr->u.value = value;
  return 1;
}

JSClassID zv_qjs_class_id(JSValueConst value) {
  if (JS_VALUE_GET_TAG(value) != JS_TAG_OBJECT) return 0;
  return JS_VALUE_GET_OBJ(value)->class_id;
}

JSValue zv_qjs_throw_error(JSContext* ctx, int kind, const char* text) {
  JSValue proto;
  switch (kind) {
    case 3:
      proto = ctx->native_error_proto[JS_RANGE_ERROR];
      break;
    case 6:
      proto = ctx->native_error_proto[JS_TYPE_ERROR];
      break;
    default:
      proto = ctx->class_proto[JS_CLASS_ERROR];
      break;
  }
  JSValue obj = JS_NewObjectProtoClass(ctx, proto, JS_CLASS_ERROR);
  if (JS_IsException(obj)) {
    obj = JS_NULL;  // out of memory: as the engine does, throw null rather than recurse
  } else {
    JS_DefinePropertyValue(ctx, obj, JS_ATOM_message, JS_NewString(ctx, text),
                           JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
  }
  // Thrown from native code the frames are recorded here; from bytecode the interpreter adds
  // them when the exception leaves it.
  JSRuntime* rt = ctx->rt;
  JSStackFrame* sf = rt->current_stack_frame;
  if (!JS_IsNull(obj) && !rt->in_out_of_memory &&
      (sf == NULL || JS_GetFunctionBytecode(sf->cur_func) == NULL)) {
    build_backtrace(ctx, obj, NULL, 0, 0);
  }
  return JS_Throw(ctx, obj);
}

// Decoded records --------------------------------------------------------------------------

JSValue zv_qjs_new_plain_object(JSContext* ctx, uint32_t capacity) {
  if (capacity <= JS_PROP_INITIAL_SIZE || capacity > ZV_QJS_PLAIN_OBJECT_MAX_ROOM) {
    return JS_NewObject(ctx);
  }
  int hash_size = JS_PROP_INITIAL_HASH_SIZE;
  while ((uint32_t)hash_size < capacity) hash_size *= 2;
  JSObject* proto = get_proto_obj(ctx->class_proto[JS_CLASS_OBJECT]);
  JSShape* sh = js_new_shape2(ctx, proto, hash_size, (int)capacity);
  if (sh == NULL) return JS_EXCEPTION;
  // Takes the shape, freed on failure.
  return JS_NewObjectFromShape(ctx, sh, JS_CLASS_OBJECT);
}

int zv_qjs_add_new_property(JSContext* ctx, JSValueConst object, JSAtom atom, JSValue value) {
  JSObject* p = JS_VALUE_GET_OBJ(object);
  JSProperty* pr = NULL;
  if (find_own_property(&pr, p, atom) != NULL) return 0;
  pr = add_property(ctx, p, atom, JS_PROP_C_W_E);
  if (pr == NULL) {
    JS_FreeValue(ctx, value);
    return -1;
  }
  pr->u.value = value;
  return 1;
}

static void zv_free_pairs(JSContext* ctx, ZvQjsPair* pairs, uint32_t from, uint32_t count) {
  for (uint32_t i = from; i < count; ++i) {
    JS_FreeValue(ctx, pairs[i].value);
    if (pairs[i].name != JS_ATOM_NULL) JS_FreeAtom(ctx, pairs[i].name);
  }
}

// The hashed shape of plain data objects with exactly these names in this order, if one
// lives: the shape that adding them one by one would end at.
static JSShape* zv_find_record_shape(JSRuntime* rt, JSObject* proto, const ZvQjsPair* pairs,
                                     uint32_t count, int flags) {
  uint32_t h = shape_initial_hash(proto);
  for (uint32_t i = 0; i < count; ++i) {
    h = shape_hash(shape_hash(h, pairs[i].name), flags);
  }
  for (JSShape* sh = rt->shape_hash[get_shape_hash(h, rt->shape_hash_bits)]; sh != NULL;
       sh = sh->shape_hash_next) {
    if (sh->hash != h || sh->proto != proto || sh->prop_count != (int)count ||
        sh->deleted_prop_count != 0) {
      continue;
    }
    const JSShapeProperty* prs = get_shape_prop(sh);
    uint32_t i = 0;
    while (i < count && prs[i].atom == pairs[i].name && prs[i].flags == flags) ++i;
    if (i == count) return sh;
  }
  return NULL;
}

JSValue zv_qjs_new_record(JSContext* ctx, ZvQjsPair* pairs, uint32_t count) {
  JSObject* proto = get_proto_obj(ctx->class_proto[JS_CLASS_OBJECT]);
  JSShape* sh = count > 0 ? zv_find_record_shape(ctx->rt, proto, pairs, count, JS_PROP_C_W_E)
                          : NULL;
  if (sh != NULL) {
    // Holds the shape before anything can collect; freed with the object on failure.
    JSValue obj = JS_NewObjectFromShape(ctx, js_dup_shape(sh), JS_CLASS_OBJECT);
    if (JS_IsException(obj)) {
      zv_free_pairs(ctx, pairs, 0, count);
      return obj;
    }
    JSObject* p = JS_VALUE_GET_OBJ(obj);
    for (uint32_t i = 0; i < count; ++i) {
      p->prop[i].u.value = pairs[i].value;
      JS_FreeAtom(ctx, pairs[i].name);
    }
    return obj;
  }
  JSValue obj = zv_qjs_new_plain_object(ctx, count);
  if (JS_IsException(obj)) {
    zv_free_pairs(ctx, pairs, 0, count);
    return obj;
  }
  for (uint32_t i = 0; i < count; ++i) {
    int defined = zv_qjs_add_new_property(ctx, obj, pairs[i].name, pairs[i].value);
    if (defined == 0) {
      defined = JS_DefinePropertyValue(ctx, obj, pairs[i].name, pairs[i].value, JS_PROP_C_W_E);
    }
    JS_FreeAtom(ctx, pairs[i].name);
    if (defined < 0) {
      zv_free_pairs(ctx, pairs, i + 1, count);
      JS_FreeValue(ctx, obj);
      return JS_EXCEPTION;
    }
  }
  return obj;
}

JSValue zv_qjs_new_object_with(JSContext* ctx, JSAtom name, JSValue value, int flags) {
  JSObject* proto = get_proto_obj(ctx->class_proto[JS_CLASS_OBJECT]);
  const ZvQjsPair pair = {value, name};
  // The flags a definition stores: a data property's, without the ones it only asks about.
  const int stored = flags & (JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE | JS_PROP_ENUMERABLE);
  JSShape* sh = zv_find_record_shape(ctx->rt, proto, &pair, 1, stored);
  if (sh == NULL) {
    JSValue obj = JS_NewObject(ctx);
    if (JS_IsException(obj)) {
      JS_FreeValue(ctx, value);
      return obj;
    }
    if (JS_DefinePropertyValue(ctx, obj, name, value, flags) < 0) {
      JS_FreeValue(ctx, obj);
      return JS_EXCEPTION;
    }
    return obj;
  }
  // Holds the shape before anything can collect; freed with the object on failure.
  JSValue obj = JS_NewObjectFromShape(ctx, js_dup_shape(sh), JS_CLASS_OBJECT);
  if (JS_IsException(obj)) {
    JS_FreeValue(ctx, value);
    return obj;
  }
  JS_VALUE_GET_OBJ(obj)->prop[0].u.value = value;
  return obj;
}

JSValue zv_qjs_new_array_from(JSContext* ctx, ZvQjsPair* items, uint32_t count) {
  JSValue array = count <= INT32_MAX ? JS_NewArray(ctx) : JS_ThrowOutOfMemory(ctx);
  if (JS_IsException(array)) {
    zv_free_pairs(ctx, items, 0, count);
    return array;
  }
  if (count == 0) return array;
  JSObject* p = JS_VALUE_GET_OBJ(array);
  if (expand_fast_array(ctx, p, count) != 0) {
    zv_free_pairs(ctx, items, 0, count);
    JS_FreeValue(ctx, array);
    return JS_EXCEPTION;
  }
  for (uint32_t i = 0; i < count; ++i) p->u.array.u.values[i] = items[i].value;
  p->u.array.count = count;
  p->prop[0].u.value = JS_NewInt32(ctx, (int32_t)count);
  return array;
}
