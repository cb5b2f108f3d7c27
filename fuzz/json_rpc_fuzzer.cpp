// JSON-RPC sessions over arbitrary messages. The first byte chooses the member reader (even:
// JSON text, odd: CBOR) and the buffer size of a second session too small for most replies.
// Every reply a session sends, including ones that echo the message's id, must be valid JSON
// whose "jsonrpc" and "id" members can be read back.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <rapidjson/document.h>

#include "base/codec/json_rpc_session.h"

namespace {

constexpr uint32_t kBufferSize = 4096;

int32_t reply(ZvJsonRpcSession* session, const char* id, const char* params, uint32_t length,
              void* user_data) {
  auto* reader = static_cast<ZvJsonRpcReader*>(user_data);
  char value[64];
  uint32_t value_length = 0;
  if (params != nullptr) {
    (void)reader->get_member(params, length, "x", 0, value, sizeof value, &value_length);
  }
  // Params read from the session's index of the message answer as the search over their text.
  const zv::codec::JsonIndexedValue indexed = zv::codec::json_rpc_call_params(session);
  if (indexed.valid()) {
    if (indexed.value() != params) __builtin_trap();
    for (const char* key : {"x", "readings", "id"}) {
      for (int32_t index : {-1, 0, 1}) {
        const zv::codec::JsonFound fast = indexed.find(key, index);
        const zv::codec::JsonFound slow = zv::codec::json_find_value(params, key, index);
        if (fast.status != slow.status || (fast.status == 0 && fast.value != slow.value)) {
          __builtin_trap();
        }
      }
    }
  }
  if (id == nullptr) return -32602;
  (void)Zvutil_JsonRpc_SendResult(session, id, "null");
  return 0;
}

int32_t check_sent(ZvJsonRpcSession*, const char* text, uint32_t length, void*) {
  char value[kBufferSize];
  if (text[length] != '\0') __builtin_trap();
  rapidjson::Document reply;
  reply.Parse(text, length);
  // A numeric id is echoed as the peer wrote it, which may be beyond a double's range.
  const bool huge_number = reply.GetParseError() == rapidjson::kParseErrorNumberTooBig;
  if ((reply.HasParseError() && !huge_number) || (!huge_number && !reply.IsObject())) {
    __builtin_trap();
  }
  if (Zvutil_Json_GetMember(text, length, "jsonrpc", 0, value, sizeof value, nullptr) != 0) {
    __builtin_trap();
  }
  const int32_t id = Zvutil_Json_GetMember(text, length, "id", -1, value, sizeof value, nullptr);
  if (id != 0 && id != kzv_json_key_absent) __builtin_trap();
  return 0;
}

// One session of `buffer_size` bytes over the message.
void run(ZvJsonRpcReader& reader, const char* message, uint32_t length, uint32_t buffer_size) {
  ZvJsonRpcHandlers handlers{};
  handlers.request = [](ZvJsonRpcSession* s, const char* id, const char*, const char* params,
                        uint32_t length, void* user) { return reply(s, id, params, length, user); };
  handlers.notification = [](ZvJsonRpcSession* s, const char*, const char* params,
                             uint32_t length, void* user) {
    return reply(s, nullptr, params, length, user);
  };
  handlers.response = [](ZvJsonRpcSession*, int32_t id, const char*, uint32_t, void*) {
    return id & 1;
  };
  handlers.error = [](ZvJsonRpcSession*, const char*, int32_t code, const char*, const char*,
                      uint32_t, void*) { return code & 1; };
  handlers.send = check_sent;
  handlers.user_data = &reader;
  std::unique_ptr<char[]> work(new char[buffer_size]);
  std::unique_ptr<char[]> params(new char[buffer_size]);
  zv::codec::JsonRpcSessionPtr session(
      Zvutil_JsonRpc_Create(&handlers, &reader, work.get(), params.get(), buffer_size));
  Zvutil_JsonRpc_Parse(session.get(), message, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kBufferSize) return 0;
  ZvJsonRpcReader reader{(data[0] & 1) != 0 ? Zvutil_Cbor_GetMember : Zvutil_Json_GetMember};
  const size_t length = size - 1;
  std::unique_ptr<char[]> message(new char[length + 1]);
  std::memcpy(message.get(), data + 1, length);
  message[length] = '\0';
  run(reader, message.get(), static_cast<uint32_t>(length), kBufferSize);
  // Replies built in buffers too small for all their members must still be whole.
  const uint32_t small = 16 + (data[0] >> 1) % 64;
  run(reader, message.get(), static_cast<uint32_t>(length), small);
  return 0;
}
