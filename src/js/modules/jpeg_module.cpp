// The jpeg module: a JPEG file into the widget library's texture-info format (16-bit RGB
// 5-6-5), in one call or one band of rows per turn of the app's queue. Decodes in flight are
// kept in the module's list; the step message carries only a record's address, which is
// looked up there, and a decode still running when the app ends is given up (its files closed,
// its partial output removed).

#include <cstring>
#include <string>

#include "js/api/api_args.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/jcontext/jcontext.h"
#include "js/jcontext/js_value.h"
#include "js/modules/module_entries.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_fs.h"
#include "js/port/bramoport_jpeg.h"
#include "plix/cache/jpeg_loader.h"

namespace zv::js {

namespace {

constexpr int loader_done = 0;
constexpr int loader_more = 11;

struct Decode {
  Decode* next;
  JSValue promise;  // held until the decode ends
  void* work;       // the loader's work record, port-allocated
  char* source;     // port-allocated
  uint8_t delete_source;
};

struct JpegState {
  JSValue module;
  Decode* head;
};

JpegState* jpeg_state() { return static_cast<JpegState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_jpeg)); }

JSContext* jpeg_ctx() { return api_context(); }

bool jpeg_at_least(uint16_t major) {
  const ZvJsApiVersion version{major, 0, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

struct Options {
  bool remove_source = false;
  bool overwrite = false;
};

JSValue read_flag(JSValueConst options, const char* name, bool* out, const char* message) {
  JsValue value(jpeg_ctx(), JS_GetPropertyStr(jpeg_ctx(), options, name));
  if (value.is_exception()) return value.release();
  if (JS_IsUndefined(value.get())) return JS_UNDEFINED;
  if (!JS_IsBool(value.get())) return Zv_JsAPI_Error(kzv_js_error, "%s", message);
  *out = JS_ToBool(jpeg_ctx(), value.get()) != 0;
  return JS_UNDEFINED;
}

JSValue read_options(int argc, JSValueConst* argv, Options& out) {
  if (argc < 3 || !JS_IsObject(argv[2])) return JS_UNDEFINED;
  if (JSValue error = read_flag(argv[2], "delete", &out.remove_source,
                                "delete option needs to be true or false");
      JS_IsException(error)) {
    return error;
  }
  return read_flag(argv[2], "overwrite", &out.overwrite,
                   "overwrite option needs to be true or false");
}

class Texts {
 public:
  ~Texts() {
    Zv_Bramoport_Free(source);
    Zv_Bramoport_Free(output);
  }
  char* source = nullptr;
  char* output = nullptr;
  bool plain = false;  // both can name host files (Zv_JsAPI_ConvertFileName)
};

// Both paths must name files in the app's own areas; the converter writes to the output.
bool paths_allowed(const Texts& texts) {
  return texts.plain && Zv_Bramoport_Fs_IsAllowedPath(texts.source) &&
         Zv_Bramoport_Fs_IsAllowedPath(texts.output);
}

// The output may be written: removed first with overwrite, else an error. Names that cannot
// name files touch nothing here: the paths' check refuses them next.
JSValue check_output(const Texts& texts, bool overwrite) {
  const char* output = texts.output;
  if (!texts.plain || Zv_Bramoport_Fs_Stat(output, nullptr) != 0) return JS_UNDEFINED;
  if (!overwrite) {
    return Zv_JsAPI_Error(kzv_js_error, "Failed to decode: %s, overwrite option false and file exists",
                          output);
  }
  if (Zv_Bramoport_Fs_Unlink(output) != 0) {
    return Zv_JsAPI_Error(kzv_js_error, "Couldn't delete file: %s", output);
  }
  return JS_UNDEFINED;
}

JSValue convert_args(int argc, JSValueConst* argv, Texts& texts) {
  JSValue values[2] = {JS_UNDEFINED, JS_UNDEFINED};
  const ZvJsArgSpec specs[] = {{&values[0], kzv_js_arg_any, 0, 0, nullptr},
                               {&values[1], kzv_js_arg_any, 0, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc < 2 ? argc : 2, argv, specs, 2, false);
      JS_IsException(error)) {
    return error;
  }
  bool plain_source = false;
  bool plain_output = false;
  if (JSValue error = Zv_JsAPI_ConvertFileName(values[0], &texts.source, &plain_source);
      JS_IsException(error)) {
    return error;
  }
  if (JSValue error = Zv_JsAPI_ConvertFileName(values[1], &texts.output, &plain_output);
      JS_IsException(error)) {
    return error;
  }
  texts.plain = plain_source && plain_output;
  return JS_UNDEFINED;
}

JSValue decode_sync(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  Texts texts;
  if (JSValue error = convert_args(argc, argv, texts); JS_IsException(error)) return error;
  Options options;
  if (JSValue error = read_options(argc, argv, options); JS_IsException(error)) return error;
  if (JSValue error = check_output(texts, options.overwrite); JS_IsException(error)) {
    return error;
  }
  const bool converted =
      paths_allowed(texts) &&
      jpeg_convert_to_txi(Zv_JContext_GetUiContext(), texts.source, texts.output) == loader_done;
  if (!converted) {
    if (!jpeg_at_least(3)) return JS_UNDEFINED;
    return Zv_JsAPI_Error(kzv_js_error, "Couldn't decode %s", texts.source);
  }
  if (options.remove_source && Zv_Bramoport_Fs_Unlink(texts.source) != 0) {
    return Zv_JsAPI_Error(kzv_js_error, "Couldn't delete file: %s", texts.source);
  }
  return JS_UNDEFINED;
}

void unlink_decode(JpegState& jpeg, Decode* decode) {
  for (Decode** link = &jpeg.head; *link != nullptr; link = &(*link)->next) {
    if (*link == decode) {
      *link = decode->next;
      return;
    }
  }
}

// Frees what the record holds; a decode still running is given up first.
void end_decode(Decode* decode, bool running) {
  if (running) (void)jpeg_convert_abort(decode->work);
  Zv_Bramoport_Free(decode->work);
  Zv_Bramoport_Free(decode->source);
  JS_FreeValue(jpeg_ctx(), decode->promise);
  Zv_Bramoport_Free(decode);
}

void reject(JSValueConst promise, JSValue error) {
  JsValue value(jpeg_ctx(), JS_IsException(error) ? JS_GetException(jpeg_ctx()) : error);
  (void)Zv_JsAPI_RejectPromise(promise, value.get());
}

// A loader result at the start or after a step; the record leaves the list when it ends.
void handle_result(JpegState& jpeg, Decode* decode, int result) {
  if (result == loader_more) {
    if (Zv_Bramoport_RegisterJpegDecodeCallback(decode)) return;
    reject(decode->promise,
           Zv_JsAPI_Error(kzv_js_error, "Internal Error: Couldn't decode %s. Failed to continue decode.",
                          decode->source));
    unlink_decode(jpeg, decode);
    end_decode(decode, true);
    return;
  }
  if (result != loader_done) {
    reject(decode->promise,
           Zv_JsAPI_Error(kzv_js_error, "Internal Error: Couldn't decode %s. JPEG decoder bad status.",
                          decode->source));
  } else if (decode->delete_source != 0 && Zv_Bramoport_Fs_Unlink(decode->source) != 0) {
    reject(decode->promise,
           Zv_JsAPI_Error(kzv_js_error, "Couldn't decode %s. Failed to delete jpeg.", decode->source));
  } else {
    (void)Zv_JsAPI_ResolvePromise(decode->promise, JS_UNDEFINED);
  }
  unlink_decode(jpeg, decode);
  end_decode(decode, false);
}

JSValue decode_async(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  Texts texts;
  if (JSValue error = convert_args(argc, argv, texts); JS_IsException(error)) return error;
  Options options;
  if (JSValue error = read_options(argc, argv, options); JS_IsException(error)) return error;
  JpegState* jpeg = jpeg_state();
  JsValue promise(jpeg_ctx(), Zv_JsAPI_CreatePromise());
  if (promise.is_exception() || jpeg == nullptr) return promise.release();
  if (JSValue error = check_output(texts, options.overwrite); JS_IsException(error)) {
    reject(promise.get(), error);
    return promise.release();
  }
  if (!paths_allowed(texts)) {
    reject(promise.get(),
           Zv_JsAPI_Error(kzv_js_error, "Internal Error: Couldn't decode %s. JPEG decoder bad status.",
                          texts.source));
    return promise.release();
  }
  auto* decode = static_cast<Decode*>(Zv_Bramoport_Malloc(sizeof(Decode)));
  void* work = Zv_Bramoport_Malloc(jpeg_work_size());
  if (decode == nullptr || work == nullptr) {
    Zv_Bramoport_Free(decode);
    Zv_Bramoport_Free(work);
    reject(promise.get(),
           Zv_JsAPI_Error(kzv_js_error, "Internal Error: Could not allocate JPEG context."));
    return promise.release();
  }
  *decode = Decode{jpeg->head, JS_DupValue(jpeg_ctx(), promise.get()), work, texts.source,
                   static_cast<uint8_t>(options.remove_source ? 1 : 0)};
  texts.source = nullptr;  // the record keeps it
  jpeg->head = decode;
  handle_result(*jpeg, decode,
                jpeg_convert_begin(work, Zv_JContext_GetUiContext(), decode->source, texts.output));
  return promise.release();
}

JSValue jpeg_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

}  // namespace

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_Jpeg_Init(uint32_t) {
  auto* jpeg = static_cast<JpegState*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_jpeg, sizeof(JpegState)));
  if (jpeg == nullptr) return;
  *jpeg = JpegState{JS_UNDEFINED, nullptr};
  JsValue prototype(jpeg_ctx(), Zv_JsAPI_DefineHiddenClass(magic("JpegModule"), &jpeg_nothing));
  if (!JS_IsObject(prototype.get())) return;
  (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("decodeSync"), &decode_sync);
  if (jpeg_at_least(4))
    (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("decode"), &decode_async);
}

JSValue Zv_JsApi_Jpeg_Get(uint32_t) {
  JpegState* jpeg = jpeg_state();
  if (!ZV_PORT_ASSERT(jpeg != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(jpeg->module)) {
    JSValue made = Zv_JsAPI_ConstructHidden(magic("JpegModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    jpeg->module = made;
  }
  return JS_DupValue(jpeg_ctx(), jpeg->module);
}

void Zv_JsApi_Jpeg_Deinit(uint32_t) {
  if (JpegState* jpeg = jpeg_state(); jpeg != nullptr) {
    // A step message may still wait in the queue: it will find no record.
    while (jpeg->head != nullptr) {
      Decode* decode = jpeg->head;
      jpeg->head = decode->next;
      end_decode(decode, true);
    }
    JS_FreeValue(jpeg_ctx(), jpeg->module);
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_jpeg);
}

void Zv_JsApi_Jpeg_OnDecodeStep(const void* payload) {
  JpegState* jpeg = jpeg_state();
  if (jpeg == nullptr || payload == nullptr) return;
  void* address = nullptr;
  std::memcpy(&address, payload, sizeof address);
  // Only a record of this module's list: the message is no proof of anything.
  for (Decode* decode = jpeg->head; decode != nullptr; decode = decode->next) {
    if (decode == address) {
      handle_result(*jpeg, decode, jpeg_convert_step(decode->work));
      return;
    }
  }
}
