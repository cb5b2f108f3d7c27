// Peer bytes into script values: every input decodes or is refused without a sanitizer
// report, gives back every frame and key it took, and what decodes encodes again into bytes
// that decode to a value with the same encoding (the mapping is stable after one round).

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "appmgr/startup/appmgr_context.h"
#include "base/context/base_context.h"
#include "base/fs/vfs.h"
#include "base/vos/msg_queue.h"
#include "js_app_stack.h"
#include "host/support/device_support.h"
#include "js/api/api_smo.h"
#include "js/port/bramoport.h"
#include "js/startup/js_context.h"
#include "plix/glue/ui_glue.h"

namespace {

using namespace zv;

using Stack = fuzz::JsAppStack;

Stack* stack = nullptr;

struct CountingHooks {
  ZvSmoAllocHooks hooks{&CountingHooks::alloc, &CountingHooks::release};
  long live = 0;
  static void* alloc(ZvSmoAllocHooks* hooks, size_t size) {
    ++reinterpret_cast<CountingHooks*>(hooks)->live;
    return ::operator new(size);
  }
  static void release(ZvSmoAllocHooks* hooks, void* block) {
    --reinterpret_cast<CountingHooks*>(hooks)->live;
    ::operator delete(block);
  }
};

// The value's encoding, or false when it has none (deeper than ten levels).
bool encode(JSContext* context, JSValueConst value, uint8_t** out, uint32_t* length) {
  JSValue error = JS_UNDEFINED;
  if (Zv_JsSmo_EncodeValue(value, out, length, &error, nullptr, nullptr)) return true;
  if (JS_IsException(error)) JS_FreeValue(context, JS_GetException(context));
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  stack = fuzz::make_in_scratch_folder("js_cbor");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  JSContext* context = stack->js.engine().context();
  CountingHooks counting;
  JSValue value = JS_UNDEFINED;
  const uint32_t status =
      Zv_JsSmo_DecodeBuffer(&counting.hooks, data, static_cast<uint32_t>(size), &value);
  if (counting.live != 0) std::abort();
  if (status != 0) {
    if (!JS_IsUndefined(value)) std::abort();
    return 0;
  }
  uint8_t* first = nullptr;
  uint32_t first_length = 0;
  if (encode(context, value, &first, &first_length)) {
    JSValue again = JS_UNDEFINED;
    if (Zv_JsSmo_DecodeBuffer(&counting.hooks, first, first_length, &again) != 0) std::abort();
    uint8_t* second = nullptr;
    uint32_t second_length = 0;
    if (!encode(context, again, &second, &second_length)) std::abort();
    if (second_length != first_length || std::memcmp(first, second, first_length) != 0) {
      std::abort();
    }
    Zv_Bramoport_Free(second);
    JS_FreeValue(context, again);
    Zv_Bramoport_Free(first);
  }
  JS_FreeValue(context, value);
  if (counting.live != 0) std::abort();
  return 0;
}
