// The crypto module: random values and a small part of the Web Cryptography API (SHA-256
// digests, raw secret keys, AES-GCM, HMAC) over the host's crypto service. The subtle methods
// settle their promises before they return.

#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "js/api/api_args.h"
#include "js/api/api_slots.h"
#include "js/api/api_util.h"
#include "js/api/api_version.h"
#include "js/api/magic_strings.h"
#include "js/engine/quickjs_extensions.h"
#include "js/jcontext/js_value.h"
#include "js/modules/module_entries.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_crypto.h"

namespace zv::js {

namespace {

// Keeps imported keys as native records behind CryptoKey objects and runs hashing, signing and
// AES-GCM through the port's crypto calls. Import checks its arguments, copies the raw bytes into
// a record the object owns, and notes the algorithm, hash and permitted usages; encrypt, decrypt,
// sign and verify look the record up and test it against those notes before using the key. Helpers
// such as cipher_result return a plain value or an exception, which `settled` turns into a
// resolved or rejected promise. The module object lives in the crypto slot: Init comes first, Get
// builds it on first use, Deinit releases it.
constexpr uint32_t random_limit = 65535;
constexpr uint32_t sha256_size = 32;
constexpr uint32_t sha1_size = 20;
constexpr int32_t hash_none = -1;
constexpr int32_t hash_sha1 = 0;
constexpr int32_t hash_sha256 = 1;
// Both numbers are stored in a key record and also index import_names, so these constants and that
// table must keep the same order.
constexpr uint32_t algorithm_hmac = 0;
constexpr uint32_t algorithm_aes_gcm = 1;

// Values are bit positions in CryptoKey::usages and must match the first four entries of
// usage_names: a key imported with ["sign", "verify"] holds (1 << 2) | (1 << 3) = 12, and a check
// for verify tests it against 1 << 3 = 8.
enum Usage : uint32_t { usage_encrypt = 0, usage_decrypt = 1, usage_sign = 2, usage_verify = 3 };

constexpr const char* usage_names[] = {"encrypt", "decrypt",    "sign",    "verify",
                                       "deriveKey", "deriveBits", "wrapKey", "unwrapKey"};
constexpr const char* import_names[] = {"HMAC", "AES-GCM"};
constexpr const char* hash_names[] = {"SHA-1", "SHA-256"};
constexpr const char* encryption_names[] = {"AES-GCM"};
constexpr const char* type_names[] = {"secret", "public", "private"};

// Owned by the script object it is attached to, and freed through key_info's release function; the
// record and its `key` block are two separate Zv_Bramoport_Malloc allocations.
struct CryptoKey {
  uint32_t type;
  uint8_t extractable;
  uint32_t algorithm;
  // Index into hash_names for an HMAC key, hash_none for an AES-GCM key.
  int32_t hash;
  uint32_t usages;
  // Private copy of the imported bytes, so later changes to the script's buffer do not reach the
  // key.
  uint8_t* key;
  uint32_t key_length;
};

void release_key(void* native) {
  auto* key = static_cast<CryptoKey*>(native);
  if (key == nullptr) return;
  if (key->key != nullptr) {
    // Key material never lingers in freed memory.
    OPENSSL_cleanse(key->key, key->key_length);
    Zv_Bramoport_Free(key->key);
  }
  // Comes after the key block is freed, because wiping the record clears the pointer and the
  // length that the steps above need.
  OPENSSL_cleanse(key, sizeof *key);
  Zv_Bramoport_Free(key);
}
// Besides naming the release function, its address is the tag by which key_of tells a CryptoKey
// from other native objects.
constexpr ZvJsNativeInfo key_info{"CryptoKey", &release_key};

JSContext* ctx() { return api_context(); }

JSValue* crypto_module_slot() {
  return static_cast<JSValue*>(Zv_JsAPI_Slot_Get(kzv_js_slot_crypto));
}

bool at_least(uint16_t major) {
  const ZvJsApiVersion version{major, 0, 0, {}};
  return Zv_JsAPI_Version_IsSupportedByApp(&version);
}

// The pending error of an error value, to reject a promise with.
JSValue take_error() { return JS_GetException(ctx()); }

// Takes over `result`: a plain value resolves the new promise, while an exception has its pending
// error taken off the context and used as the rejection reason. Script therefore sees a failed
// operation as a rejected promise and not as a throw, unless the promise itself cannot be made or
// settled.
JSValue settled(JSValue result) {
  JsValue promise(ctx(), Zv_JsAPI_CreatePromise());
  if (promise.is_exception()) {
    JS_FreeValue(ctx(), result);
    return promise.release();
  }
  const bool resolve = !JS_IsException(result);
  JsValue value(ctx(), resolve ? result : take_error());
  if (!Zv_JsAPI_SettlePromise(promise.get(), value.get(), resolve)) {
    return Zv_JsAPI_Error(kzv_js_error, "Failed to resolve/reject promise");
  }
  return promise.release();
}

JSValue rejected_text(const char* text) {
  JsValue value(ctx(), JS_NewString(ctx(), text));
  JsValue promise(ctx(), Zv_JsAPI_CreatePromise());
  if (promise.is_exception()) return promise.release();
  (void)Zv_JsAPI_RejectPromise(promise.get(), value.get());
  return promise.release();
}

// Kind 1 is an ArrayBuffer, 2 an integer typed array and 3 another typed array, as the checks in
// digest and get_random_values use them; other kinds are refused.
bool is_buffer_source(JSValueConst value) {
  const int kind = zv_qjs_buffer_kind(value);
  return kind >= 1 && kind <= 3;
}

// The name of an algorithm given as a string or an object with a string `name`, or an error
// value in `out_error`.
bool algorithm_name(JSValueConst algorithm, std::string& out, JSValue* out_error,
                    const char* other_type_message, bool missing_is_type_error = false) {
  JsValue name;
  JSValueConst text = algorithm;
  if (JS_IsObject(algorithm)) {
    name = JsValue(ctx(), JS_GetProperty(ctx(), algorithm, magic_atom(magic("name"))));
    if (name.is_exception() || (JS_IsUndefined(name.get()) && !missing_is_type_error)) {
      // An exception thrown by a getter is dropped so that the error below takes its place.
      if (name.is_exception()) JS_FreeValue(ctx(), JS_GetException(ctx()));
      *out_error = Zv_JsAPI_Error(kzv_js_error, "Expected algorithm object to have `name` property");
      return false;
    }
    // With missing_is_type_error an undefined name gets this far, so {} yields a TypeError for
    // digest and a plain Error for the other callers.
    if (!JS_IsString(name.get())) {
      *out_error = Zv_JsAPI_Error(kzv_js_type_error, "Expected property `name` to be a string");
      return false;
    }
    text = name.get();
  } else if (!JS_IsString(algorithm)) {
    *out_error = Zv_JsAPI_Error(kzv_js_type_error, "%s", other_type_message);
    return false;
  }
  const char* chars = JS_ToCString(ctx(), text);
  if (chars == nullptr) {
    *out_error = JS_EXCEPTION;
    return false;
  }
  out = chars;
  JS_FreeCString(ctx(), chars);
  return true;
}

template <size_t N>
int lookup(const char* const (&table)[N], const std::string& name) {
  // Exact, case-sensitive match: "AES-GCM" gives 1 in import_names, "aes-gcm" gives -1.
  for (size_t i = 0; i < N; ++i) {
    if (name == table[i]) return static_cast<int>(i);
  }
  return -1;
}

// An index of the table, or -1 with an error value.
template <size_t N>
int lookup_algorithm(const char* const (&table)[N], JSValueConst algorithm, JSValue* out_error) {
  std::string name;
  if (!algorithm_name(algorithm, name, out_error, "Argument is not a string or object")) return -1;
  const int index = lookup(table, name);
  if (index < 0) *out_error = Zv_JsAPI_Error(kzv_js_error, "Unrecognized algorithm");
  return index;
}

JSValue new_buffer(const uint8_t* data, size_t length) {
  return JS_NewArrayBufferCopy(ctx(), data, length);
}

uint8_t* buffer_bytes(JSValueConst buffer) {
  uint8_t* data = nullptr;
  size_t length = 0;
  (void)Zv_JsAPI_GetBufferData(buffer, &data, &length, nullptr);
  return data;
}

// Fills the array in place and returns undefined; errors are thrown directly, since no promise is
// involved.
JSValue get_random_values(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  const JSValueConst array = argc > 0 ? argv[0] : JS_UNDEFINED;
  const int kind = zv_qjs_buffer_kind(array);
  if (kind != 2 && kind != 3) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s", "Expected a TypedArray");
  }
  if (kind != 2) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s",
                          "Expected an integer-based TypedArray");
  }
  uint8_t* data = nullptr;
  size_t length = 0;
  (void)Zv_JsAPI_GetBufferData(array, &data, &length, nullptr);
  // Counted in bytes, not elements: a Uint32Array of 16383 elements is 65532 bytes and passes, one
  // of 16384 is 65536 bytes and is refused.
  if (length > random_limit) {
    return Zv_JsAPI_Error(kzv_js_type_error, "QuotaExceededError: TypedArray is too large");
  }
  // An empty array succeeds without asking the service for anything.
  if (length > 0 && !Zv_Bramoport_Crypto_GetRandom(data, static_cast<uint32_t>(length))) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Failed to get random values");
  }
  return JS_UNDEFINED;
}

// Failures come in two forms: bad arguments throw at the call, while an unknown algorithm or a
// failed hash returns a rejected promise. The other subtle methods send their argument errors
// through `settled` instead.
JSValue digest(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 2) return Zv_JsAPI_ErrorNotEnoughArguments();
  std::string name;
  JSValue error = JS_UNDEFINED;
  // Here a missing name is a name that is not a string.
  if (!algorithm_name(argv[0], name, &error, "Argument at index 0 is not a string or object",
                      true)) {
    return error;
  }
  if (zv_qjs_buffer_kind(argv[1]) != 1) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is not a %s", 1u,
                          "ArrayBuffer");
  }
  if (name != "SHA-256") return rejected_text("Unrecognized algorithm");
  uint8_t* data = nullptr;
  size_t length = 0;
  if (!Zv_JsAPI_GetBufferData(argv[1], &data, &length, &error)) return error;
  uint8_t hash[sha256_size];
  if (!Zv_Bramoport_Crypto_Sha256(data, static_cast<uint32_t>(length), hash)) {
    return rejected_text("Failed to hash buffer");
  }
  return settled(new_buffer(hash, sizeof hash));
}

// Arguments are format, key data, algorithm, extractable and usages. The key bytes are read last,
// so an import refused for one of the others has copied no key material.
JSValue import_key_result(int argc, JSValueConst* argv) {
  if (argc < 5) return Zv_JsAPI_ErrorNotEnoughArguments();
  const char* format = JS_IsString(argv[0]) ? JS_ToCString(ctx(), argv[0]) : nullptr;
  const bool raw = format != nullptr && std::strcmp(format, "raw") == 0;
  JS_FreeCString(ctx(), format);
  if (!raw) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 1u,
                          "Only 'raw' format supported");
  }
  JSValue error = JS_UNDEFINED;
  const int algorithm = lookup_algorithm(import_names, argv[2], &error);
  if (algorithm < 0) return error;
  int32_t hash = hash_none;
  // HMAC needs a hash, which requires the object form: the bare string "HMAC" leaves the hash
  // undefined and is refused.
  if (static_cast<uint32_t>(algorithm) == algorithm_hmac) {
    JsValue hash_value(ctx(), JS_IsObject(argv[2])
                                  ? JS_GetProperty(ctx(), argv[2], magic_atom(magic("hash")))
                                  : JS_UNDEFINED);
    if (hash_value.is_exception()) return hash_value.release();
    if (JS_IsUndefined(hash_value.get())) {
      return Zv_JsAPI_Error(kzv_js_error, "Invalid HMAC algorithm object");
    }
    hash = lookup_algorithm(hash_names, hash_value.get(), &error);
    if (hash < 0) return error;
  }
  const uint8_t extractable = JS_ToBool(ctx(), argv[3]) > 0 ? 1 : 0;
  if (JS_IsArray(ctx(), argv[4]) <= 0) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument is not a %s", "usages must be an array");
  }
  uint32_t count = 0;
  JSValue* entries = Zv_JsAPI_ArrayToValues(argv[4], &count);
  uint32_t usages = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const char* text = JS_IsString(entries[i]) ? JS_ToCString(ctx(), entries[i]) : nullptr;
    // Entries that are not strings take the same -1 path as unknown names; ["sign", "foo"] fails
    // with entry 1, counted from zero.
    const int bit = text != nullptr ? lookup(usage_names, text) : -1;
    JS_FreeCString(ctx(), text);
    if (bit < 0) {
      Zv_JsAPI_FreeValues(entries, count);
      return Zv_JsAPI_Error(kzv_js_error, "usage entry %d is invalid", static_cast<int>(i));
    }
    // Repeated names set the same bit and change nothing; an empty array gives 0, which makes a
    // key that check_key refuses for any use.
    usages |= 1u << bit;
  }
  Zv_JsAPI_FreeValues(entries, count);
  // The pointer is fetched after the property and array reads above, which can run script getters
  // and so change the buffer.
  uint8_t* data = nullptr;
  size_t length = 0;
  if (!Zv_JsAPI_GetBufferData(argv[1], &data, &length, &error)) return error;
  if (length == 0) return Zv_JsAPI_Error(kzv_js_error, "Cannot create a key of length zero");
  auto* bytes = static_cast<uint8_t*>(Zv_Bramoport_Malloc(length));
  if (bytes == nullptr) return Zv_JsAPI_ErrorOutOfMemory("Couldn't allocate CryptoKey buffer");
  std::memcpy(bytes, data, length);
  auto* key = static_cast<CryptoKey*>(Zv_Bramoport_Malloc(sizeof(CryptoKey)));
  if (key == nullptr) {
    // No record owns the bytes yet, so they are wiped and freed here, as release_key would do.
    OPENSSL_cleanse(bytes, length);
    Zv_Bramoport_Free(bytes);
    return Zv_JsAPI_ErrorOutOfMemory("Couldn't create CryptoKey object");
  }
  *key = CryptoKey{0, extractable, static_cast<uint32_t>(algorithm), hash, usages, bytes,
                   static_cast<uint32_t>(length)};
  JsValue key_class(ctx(), Zv_JsAPI_GetProp(JS_UNDEFINED, magic("CryptoKey")));
  JsValue prototype(ctx(), Zv_JsAPI_GetProp(key_class.get(), magic("prototype")));
  JSValue object = Zv_JsAPI_CreateNativeObject(&key_info, prototype.get(), key);
  // Until creation succeeds the record belongs to this function; afterwards the object's release
  // does the freeing.
  if (JS_IsException(object)) release_key(key);
  return object;
}

JSValue import_key(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  return settled(import_key_result(argc, argv));
}

// Null for a value without this module's native info, so callers can turn away ordinary objects
// before reading the record.
CryptoKey* key_of(JSValueConst object) {
  void* native = nullptr;
  return Zv_JsAPI_HasNativeInfo(object, &native, &key_info) ? static_cast<CryptoKey*>(native)
                                                             : nullptr;
}

JSValue export_key_result(int argc, JSValueConst* argv) {
  if (argc < 2) return Zv_JsAPI_ErrorNotEnoughArguments();
  const char* format = JS_IsString(argv[0]) ? JS_ToCString(ctx(), argv[0]) : nullptr;
  const bool raw = format != nullptr && std::strcmp(format, "raw") == 0;
  JS_FreeCString(ctx(), format);
  if (!raw) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 1u,
                          "Only 'raw' format supported");
  }
  if (!JS_IsObject(argv[1])) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 2u, "object");
  }
  CryptoKey* key = key_of(argv[1]);
  if (key == nullptr) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s",
                          "Could not get native pointer from key object");
  }
  if (key->extractable == 0) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s", "Crypto key is not extractable");
  }
  return new_buffer(key->key, key->key_length);
}

JSValue export_key(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  return settled(export_key_result(argc, argv));
}

// Undefined when the key may be used so; else the TypeError.
JSValue check_key(JSValueConst object, uint32_t usage, CryptoKey** out_key) {
  const auto invalid = [](const char* text) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s", text);
  };
  CryptoKey* key = key_of(object);
  if (key == nullptr) return invalid("Could not get native pointer from key object");
  // Tested before the algorithm, so an AES-GCM key imported for encrypt reports a wrong usage, not
  // a wrong algorithm, when given to sign.
  if ((key->usages & (1u << usage)) == 0) return invalid("Invalid crypto key usage");
  if (usage == usage_encrypt || usage == usage_decrypt) {
    if (key->algorithm != algorithm_aes_gcm) {
      return invalid("Crypto key algorithm not supported for encrypt/decrypt");
    }
    if (key->type != 0) return invalid("Invalid encryption crypto key type");
    // The AES-128, AES-192 and AES-256 key sizes in bytes. Import accepts other lengths above
    // zero, so a key of 20 bytes is first refused here.
    if (key->key_length != 16 && key->key_length != 24 && key->key_length != 32) {
      return invalid("Invalid encryption crypto key length");
    }
  } else {
    if (key->algorithm != algorithm_hmac) {
      return invalid("Crypto key algorithm not supported for sign/verify");
    }
    if (key->type != 0) return invalid("Invalid signing crypto key type");
    // Holds for SHA-1 keys too: the required length does not follow the hash, and a 20-byte HMAC
    // key is refused.
    if (key->key_length != 32) return invalid("Invalid signing crypto key length");
  }
  if (key->key == nullptr) return invalid("Expected key buffer not to be NULL");
  *out_key = key;
  return JS_UNDEFINED;
}

struct GcmParameters {
  bool has_operation = false;
  uint8_t* iv = nullptr;
  uint8_t* aad = nullptr;
  size_t aad_length = 0;
  uint32_t tag_length = 16;
};

// Returns undefined with `out` filled, or an exception. Members are checked in the order iv,
// additionalData, tagLength, and the first bad one decides the error.
JSValue parse_aes_gcm(JSValueConst algorithm, GcmParameters& out) {
  JSValue error = JS_UNDEFINED;
  if (lookup_algorithm(encryption_names, algorithm, &error) < 0) return error;
  JSContext* context = ctx();
  if (JS_IsObject(algorithm)) {
    JsValue name(context, JS_GetProperty(context, algorithm, magic_atom(magic("name"))));
    const char* text = JS_IsString(name.get()) ? JS_ToCString(context, name.get()) : nullptr;
    out.has_operation = text != nullptr && std::strcmp(text, "AES-GCM") == 0;
    JS_FreeCString(context, text);
  }
  // A bare string passes the name check above but yields undefined for each member, so it is
  // refused at the iv check below; the object form is needed in practice.
  const auto member = [&](uint16_t id) {
    return JsValue(context, JS_IsObject(algorithm)
                                ? JS_GetProperty(context, algorithm, magic_atom(id))
                                : JS_UNDEFINED);
  };
  JsValue iv = member(magic("iv"));
  if (iv.is_exception()) return iv.release();
  if (!is_buffer_source(iv.get())) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument is not a %s", "BufferSource");
  }
  size_t iv_length = 0;
  (void)Zv_JsAPI_GetBufferData(iv.get(), &out.iv, &iv_length, nullptr);
  // The cipher calls pass the same length as a literal 12, so this check and those arguments must
  // change together.
  if (iv_length != 12) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s", "Invalid `iv` buffer length");
  }
  JsValue aad = member(magic("additionalData"));
  if (aad.is_exception()) return aad.release();
  if (!JS_IsUndefined(aad.get())) {
    if (!is_buffer_source(aad.get())) {
      return Zv_JsAPI_Error(kzv_js_type_error, "Argument is not a %s", "BufferSource");
    }
    (void)Zv_JsAPI_GetBufferData(aad.get(), &out.aad, &out.aad_length, nullptr);
  }
  JsValue tag = member(magic("tagLength"));
  if (tag.is_exception()) return tag.release();
  if (!JS_IsUndefined(tag.get())) {
    if (!JS_IsNumber(tag.get())) {
      return Zv_JsAPI_Error(kzv_js_type_error, "Argument is not a %s", "number");
    }
    uint32_t length = 0;
    (void)JS_ToUint32(context, &length, tag.get());
    // The number is in bytes and already reduced by ToUint32: 16.9 becomes 16 and passes, while
    // NaN becomes 0 and -1 becomes 4294967295, both refused.
    if (length < 12 || length > 16) {
      return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s", "Invalid tag length");
    }
    out.tag_length = length;
  }
  return JS_UNDEFINED;
}

// Encryption gives the ciphertext followed by its tag, and decryption expects that same layout.
// With the default tag, 20 bytes of text become 36, the tag starting at offset 20; decrypting
// those 36 bytes gives 36 - 16 = 20 bytes of text and reads the tag from offset 20.
JSValue cipher_result(int argc, JSValueConst* argv, bool encrypting) {
  if (argc < 3) return Zv_JsAPI_ErrorNotEnoughArguments();
  GcmParameters parameters;
  if (JSValue error = parse_aes_gcm(argv[0], parameters); JS_IsException(error)) return error;
  if (!JS_IsObject(argv[1])) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 2u, "object");
  }
  CryptoKey* key = nullptr;
  if (JSValue error = check_key(argv[1], encrypting ? usage_encrypt : usage_decrypt, &key);
      JS_IsException(error)) {
    return error;
  }
  if (!is_buffer_source(argv[2])) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Argument at index %u is invalid: %s", 3u,
                          "BufferSource");
  }
  if (!parameters.has_operation) {
    return Zv_JsAPI_Error(kzv_js_error, encrypting ? "Invalid encryption function"
                                                   : "Invalid decryption function");
  }
  uint8_t* data = nullptr;
  size_t length = 0;
  if (!Zv_JsAPI_GetBufferData(argv[2], &data, &length, nullptr)) {
    return Zv_JsAPI_Error(kzv_js_error, "Could not get input data buffer");
  }
  const uint32_t tag_length = parameters.tag_length;
  // Empty additional data is passed as null with length 0, the same as when the member is absent.
  const uint8_t* aad = parameters.aad_length > 0 ? parameters.aad : nullptr;
  const auto aad_length = static_cast<uint32_t>(parameters.aad_length);
  if (encrypting) {
    JsValue result(ctx(), JS_NewArrayBufferCopy(ctx(), nullptr, length + tag_length));
    if (result.is_exception()) return result.release();
    uint8_t* out = buffer_bytes(result.get());
    if (!Zv_Bramoport_Crypto_EncryptAesGcm(data, out, static_cast<uint32_t>(length), key->key,
                                           key->key_length, parameters.iv, 12, aad, aad_length,
                                           out + length, tag_length)) {
      return Zv_JsAPI_Error(kzv_js_error, "Failed to encrypt and authenticate buffer");
    }
    return result.release();
  }
  // Data shorter than its tag carries no ciphertext to speak of: refused before any copy.
  if (length < tag_length) {
    return Zv_JsAPI_Error(kzv_js_error, "Failed to decrypt and authenticate buffer");
  }
  // Cannot wrap, given the check above; input of exactly the tag length leaves an empty text.
  const size_t text_length = length - tag_length;
  JsValue result(ctx(), JS_NewArrayBufferCopy(ctx(), nullptr, text_length));
  if (result.is_exception()) return result.release();
  // The engine may have moved nothing, but the input is read again after the allocation.
  (void)Zv_JsAPI_GetBufferData(argv[2], &data, &length, nullptr);
  if (!Zv_Bramoport_Crypto_DecryptAesGcm(data, buffer_bytes(result.get()),
                                         static_cast<uint32_t>(text_length), key->key,
                                         key->key_length, parameters.iv, 12, aad, aad_length,
                                         data + text_length, tag_length)) {
    // The result buffer is released with its JsValue on this path, so script does not see what the
    // failed call may have written to it.
    return Zv_JsAPI_Error(kzv_js_error, "Failed to decrypt and authenticate buffer");
  }
  return result.release();
}

JSValue encrypt(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  return settled(cipher_result(argc, argv, true));
}

JSValue decrypt(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  return settled(cipher_result(argc, argv, false));
}

// HMAC with the key's own hash into `mac` (32 bytes of room); its length in `out_length`.
JSValue hmac(JSValueConst algorithm, JSValueConst key_object, JSValueConst data, uint32_t usage,
             uint8_t* mac, uint32_t* out_length) {
  std::string name;
  JSValue error = JS_UNDEFINED;
  if (!algorithm_name(algorithm, name, &error,
                      "Invalid argument: `algorithm` should be `string` or `object`")) {
    return error;
  }
  if (!JS_IsObject(key_object)) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s", "`key` should be `object`");
  }
  CryptoKey* key = nullptr;
  if (error = check_key(key_object, usage, &key); JS_IsException(error)) return error;
  if (!is_buffer_source(data)) {
    return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s",
                          "`data` should be `BufferSource`");
  }
  uint8_t* bytes = nullptr;
  size_t length = 0;
  (void)Zv_JsAPI_GetBufferData(data, &bytes, &length, nullptr);
  // Compared after the key and data checks, so when several arguments are bad theirs is the error
  // reported. A hash in the algorithm object is not read; the key's own decides.
  if (name != "HMAC") {
    return Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s", "Invalid signing function");
  }
  // Import gives an HMAC key one of two hashes, and check_key admits no other algorithm, so
  // whatever is not SHA-1 here is SHA-256. The MAC then takes 20 or 32 bytes.
  const bool sha1 = key->hash == hash_sha1;
  const bool signed_ok =
      sha1 ? Zv_Bramoport_Crypto_SignHmacSha1(bytes, static_cast<uint32_t>(length), key->key,
                                              key->key_length, mac)
           : Zv_Bramoport_Crypto_SignHmacSha256(bytes, static_cast<uint32_t>(length), key->key,
                                                key->key_length, mac);
  if (!signed_ok) return Zv_JsAPI_Error(kzv_js_error, "Failed to sign buffer");
  *out_length = sha1 ? sha1_size : sha256_size;
  return JS_UNDEFINED;
}

JSValue sign(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 3) return settled(Zv_JsAPI_ErrorNotEnoughArguments());
  uint8_t mac[sha256_size];
  uint32_t length = 0;
  JSValue error = hmac(argv[0], argv[1], argv[2], usage_sign, mac, &length);
  if (JS_IsException(error)) return settled(error);
  // An HMAC-SHA-1 result is 20 bytes, so the copy stops there and leaves out the unused 12 bytes
  // of `mac`.
  return settled(new_buffer(mac, length));
}

// Arguments are algorithm, key, signature and data, so the data sits at index 3, not 2 as in sign.
// A wrong MAC of the right length resolves to false; a wrong length or a bad argument rejects.
JSValue verify(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 4) return settled(Zv_JsAPI_ErrorNotEnoughArguments());
  if (!is_buffer_source(argv[2])) {
    return settled(Zv_JsAPI_Error(kzv_js_type_error, "Invalid argument: %s",
                                  "`signature` should be `BufferSource`"));
  }
  uint8_t mac[sha256_size];
  uint32_t length = 0;
  JSValue error = hmac(argv[0], argv[1], argv[3], usage_verify, mac, &length);
  if (JS_IsException(error)) return settled(error);
  // Read after hmac, whose property reads can run script that alters the signature's buffer.
  uint8_t* signature = nullptr;
  size_t signature_length = 0;
  (void)Zv_JsAPI_GetBufferData(argv[2], &signature, &signature_length, nullptr);
  // Checked ahead of the comparison, which reads `length` bytes from both sides: an HMAC-SHA-1 key
  // needs a signature of exactly 20.
  if (signature_length != length) {
    OPENSSL_cleanse(mac, sizeof mac);
    return settled(Zv_JsAPI_Error(kzv_js_error, "Invalid signature buffer length"));
  }
  // In constant time: how long the comparison takes tells nothing about the expected MAC.
  const bool equal = CRYPTO_memcmp(mac, signature, length) == 0;
  // The expected MAC is wiped so that it does not stay on the stack once the answer is known.
  OPENSSL_cleanse(mac, sizeof mac);
  return settled(JS_NewBool(ctx(), equal));
}

// CryptoKey accessors.
JSValue invalid_key() { return Zv_JsAPI_Error(kzv_js_type_error, "Invalid CryptoKey object"); }

JSValue key_type(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  CryptoKey* key = key_of(this_value);
  if (key == nullptr || key->type > 2) return invalid_key();
  return JS_NewString(context, type_names[key->type]);
}

// Makes the algorithm object as well as its nested hash object. JS_DefinePropertyValue takes over
// the new string, so there is nothing to free here.
JSValue named(JSContext* context, const char* name) {
  JSValue object = JS_NewObject(context);
  if (JS_IsException(object)) return object;
  (void)JS_DefinePropertyValue(context, object, magic_atom(magic("name")),
                               JS_NewString(context, name), JS_PROP_C_W_E);
  return object;
}

JSValue key_algorithm(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  CryptoKey* key = key_of(this_value);
  if (key == nullptr || key->algorithm > 1) return invalid_key();
  JsValue object(context, named(context, import_names[key->algorithm]));
  // HMAC keys read as {name: "HMAC", hash: {name: "SHA-256"}} or with "SHA-1"; AES-GCM keys carry
  // hash_none and get the name alone.
  if (!object.is_exception() && key->hash != hash_none) {
    (void)JS_DefinePropertyValue(context, object.get(), magic_atom(magic("hash")),
                                 named(context, hash_names[key->hash == hash_sha256 ? 1 : 0]),
                                 JS_PROP_C_W_E);
  }
  return object.release();
}

JSValue key_extractable(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  CryptoKey* key = key_of(this_value);
  if (key == nullptr) return invalid_key();
  return JS_NewBool(context, key->extractable != 0);
}

// Builds a new array for each read, in table order rather than the order given at import:
// ["verify", "sign"] reads back as ["sign", "verify"].
JSValue key_usages(JSContext* context, JSValueConst this_value, int, JSValueConst*) {
  CryptoKey* key = key_of(this_value);
  if (key == nullptr) return invalid_key();
  JsValue array(context, JS_NewArray(context));
  uint32_t index = 0;
  for (uint32_t bit = 0; bit < std::size(usage_names) && !array.is_exception(); ++bit) {
    if ((key->usages & (1u << bit)) != 0) {
      (void)JS_SetPropertyUint32(context, array.get(), index++,
                                 JS_NewString(context, usage_names[bit]));
    }
  }
  return array.release();
}

JSValue crypto_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

}  // namespace

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_Crypto_Init(uint32_t) {
  auto* slot = static_cast<JSValue*>(Zv_JsAPI_Slot_Alloc(kzv_js_slot_crypto, sizeof(JSValue)));
  if (slot == nullptr) return;
  *slot = JS_UNDEFINED;
  JSContext* context = ctx();
  JsValue prototype(context, Zv_JsAPI_DefineHiddenClass(magic("CryptoModule"), &crypto_nothing));
  if (!JS_IsObject(prototype.get())) return;
  // Without support for major version 5 the module offers just subtle.digest; random values, the
  // key methods and the CryptoKey class are left undefined.
  const bool full = at_least(5);
  if (full) {
    (void)Zv_JsAPI_DefineFunction(prototype.get(), magic("getRandomValues"), &get_random_values);
  }
  JsValue subtle(context, JS_NewObject(context));
  if (subtle.is_exception()) return;
  (void)Zv_JsAPI_DefineFunction(subtle.get(), magic("digest"), &digest);
  if (full) {
    const struct {
      uint16_t id;
      JSCFunction* function;
    } methods[] = {{magic("importKey"), &import_key}, {magic("exportKey"), &export_key},
                   {magic("encrypt"), &encrypt},      {magic("decrypt"), &decrypt},
                   {magic("sign"), &sign},            {magic("verify"), &verify}};
    for (const auto& method : methods) {
      (void)Zv_JsAPI_DefineFunction(subtle.get(), method.id, method.function);
    }
    // import_key_result looks this class up by the same name for its prototype, so the accessors
    // below reach the keys it creates.
    JsValue key_prototype(context, Zv_JsAPI_DefineGlobalClass(magic("CryptoKey"), &crypto_nothing));
    if (JS_IsObject(key_prototype.get())) {
      Zv_JsAPI_DefineAccessor(key_prototype.get(), magic("algorithm"), &key_algorithm, nullptr);
      Zv_JsAPI_DefineAccessor(key_prototype.get(), magic("extractable"), &key_extractable, nullptr);
      Zv_JsAPI_DefineAccessor(key_prototype.get(), magic("type"), &key_type, nullptr);
      Zv_JsAPI_DefineAccessor(key_prototype.get(), magic("usages"), &key_usages, nullptr);
    }
  }
  Zv_JsAPI_DefineValue(prototype.get(), magic("subtle"), subtle.get(), false);
}

JSValue Zv_JsApi_Crypto_Get(uint32_t) {
  JSValue* slot = crypto_module_slot();
  if (!ZV_PORT_ASSERT(slot != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(*slot)) {
    // The slot is written after success, so a failed construction leaves it undefined and the next
    // Get tries again.
    JSValue made = Zv_JsAPI_ConstructHidden(magic("CryptoModule"), nullptr, 0);
    if (JS_IsException(made)) return made;
    *slot = made;
  }
  // The caller owns this extra reference; the slot's own lasts until Deinit, so repeated calls
  // return the same object.
  return JS_DupValue(ctx(), *slot);
}

void Zv_JsApi_Crypto_Deinit(uint32_t) {
  JSValue* slot = crypto_module_slot();
  if (slot != nullptr && !JS_IsUndefined(*slot)) {
    // Goes before the slot is freed, since the slot's memory holds the reference.
    JS_FreeValue(ctx(), *slot);
    *slot = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_crypto);
}
