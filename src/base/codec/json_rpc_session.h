#pragma once
// One JSON-RPC 2.0 endpoint. Parse() turns an incoming message into a call of the request,
// notification, response or error handler; the Send calls build outgoing messages as JSON
// text in the work buffer and hand them to the send handler. The session owns no connection
// and no thread: it is used by one thread at a time (its owner's queue thread).
//
// Incoming messages are read through the owner's ZvJsonRpcReader table, whose operation is
// read afresh for every member, so the owner switches all later messages between JSON text
// (Zvutil_Json_GetMember) and definite-length CBOR (Zvutil_Cbor_GetMember) by changing it.
// Only the members of the message's top-level object are read.
//
// Ids are carried as JSON text: the request and error handlers receive the id as it must be
// echoed (a string id keeps its quotes and escapes, a number stays a number), and the Send
// calls write id_text verbatim. So passing the handler's id_text back always gives a valid
// reply.
//
// A request whose id is an array or an object is not a valid request: it is answered -32600
// with id null and reaches no handler. A string id or a method that holds an escaped NUL
// (\u0000) is kept whole: the id is echoed with it, and json_rpc_call_method gives the whole
// method (the handlers' C text ends at the NUL).
//
// The work buffer is shared by parsing and sending: a handler may send from inside its call,
// because method, params and id were copied out before it runs.

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/codec/cbor_member_reader.h"
#include "base/codec/json_reader.h"

struct ZvJsonRpcSession;

// A handler returns 0 when it has answered (or will answer later), or a JSON-RPC error code,
// which the session sends back as a standard error.
using ZvJsonRpcRequestFn = int32_t (*)(ZvJsonRpcSession* session, const char* id_text,
                                       const char* method, const char* params,
                                       uint32_t params_length, void* user_data);
using ZvJsonRpcNotificationFn = int32_t (*)(ZvJsonRpcSession* session, const char* method,
                                            const char* params, uint32_t params_length,
                                            void* user_data);
using ZvJsonRpcResponseFn = int32_t (*)(ZvJsonRpcSession* session, int32_t id,
                                        const char* result, uint32_t result_length,
                                        void* user_data);
using ZvJsonRpcErrorFn = int32_t (*)(ZvJsonRpcSession* session, const char* id_text,
                                     int32_t code, const char* message, const char* data,
                                     uint32_t data_length, void* user_data);
// Its result is not used.
using ZvJsonRpcSendFn = int32_t (*)(ZvJsonRpcSession* session, const char* text,
                                    uint32_t length, void* user_data);

struct ZvJsonRpcHandlers {
  ZvJsonRpcRequestFn request;
  ZvJsonRpcNotificationFn notification;
  ZvJsonRpcResponseFn response;
  ZvJsonRpcErrorFn error;
  ZvJsonRpcSendFn send;
  void* user_data;
};

// (message, message_length, key, index, buffer, size, out_length) -> reader status.
using ZvJsonRpcGetMemberFn = int32_t (*)(const char* message, uint32_t message_length,
                                         const char* key, int32_t index, char* buffer,
                                         uint32_t size, uint32_t* out_length);

struct ZvJsonRpcReader {
  ZvJsonRpcGetMemberFn get_member;
};

// JSON-RPC error codes the session itself uses.
enum : int32_t {
  kzv_jsonrpc_parse_error = -32700,
  kzv_jsonrpc_invalid_request = -32600,
  kzv_jsonrpc_method_not_found = -32601,
  kzv_jsonrpc_invalid_params = -32602,
  kzv_jsonrpc_internal_error = -32603,
};

// A session over the caller's two buffers of buffer_size bytes each (they must outlive it);
// the handlers are copied. Null when memory is short or an argument is missing.
ZvJsonRpcSession* Zvutil_JsonRpc_Create(const ZvJsonRpcHandlers* handlers,
                                        const ZvJsonRpcReader* reader, char* work_buffer,
                                        char* params_buffer, uint32_t buffer_size);
// Frees the session, not the buffers.
void Zvutil_JsonRpc_Destroy(ZvJsonRpcSession* session);
// Reads one message and dispatches it. With the JSON reader the message must be
// NUL-terminated at `length`.
void Zvutil_JsonRpc_Parse(ZvJsonRpcSession* session, const char* message, uint32_t length);

// Each builder returns the length of the message built (and sent when there is a send
// handler). A member that does not fit the buffer is left out; the message always keeps its
// closing braces. A buffer too small for {"jsonrpc":"2.0"} builds and sends nothing (0).
// {"jsonrpc":"2.0","method":...,"params":<raw>,"id":<next id>}; params may be null.
uint32_t Zvutil_JsonRpc_SendRequest(ZvJsonRpcSession* session, const char* method,
                                    const char* params, int32_t* out_id);
uint32_t Zvutil_JsonRpc_SendNotification(ZvJsonRpcSession* session, const char* method,
                                         const char* params);
// {"jsonrpc":"2.0","result":<raw, or null>,"id":<id_text>}
uint32_t Zvutil_JsonRpc_SendResult(ZvJsonRpcSession* session, const char* id_text,
                                   const char* result);
// {"jsonrpc":"2.0","error":{"code":..,"message":"..","data":<raw>},"id":<id_text>}; data and
// the id are left out when null.
uint32_t Zvutil_JsonRpc_SendError(ZvJsonRpcSession* session, const char* id_text, int32_t code,
                                  const char* message, const char* data);
// The standard message for -32700, -32600, -32601 and -32602; otherwise `message`, or
// "Internal Error" when it is null. A null id is sent as null.
uint32_t Zvutil_JsonRpc_SendStandardError(ZvJsonRpcSession* session, const char* id_text,
                                          int32_t code, const char* message);
// A new NUL-terminated copy of a member's value read with the session's reader, which the
// caller releases with free(); null when the reader fails or memory is short.
char* Zvutil_JsonRpc_GetMemberText(ZvJsonRpcSession* session, const char* message,
                                   uint32_t length, const char* key, int32_t index,
                                   uint32_t* out_length);

namespace zv::codec {

struct JsonRpcSessionDeleter {
  void operator()(ZvJsonRpcSession* session) const { Zvutil_JsonRpc_Destroy(session); }
};
// The owner of a session, for C++ callers.
using JsonRpcSessionPtr = std::unique_ptr<ZvJsonRpcSession, JsonRpcSessionDeleter>;

// Inside a request or notification handler: the whole method being dispatched, NUL bytes
// included, to compare and log instead of the handler's C text. Empty elsewhere.
std::string_view json_rpc_call_method(const ZvJsonRpcSession* session);

// Inside a request or notification handler: the params the handler was given (an object or
// an array), indexed, when the session read the call in one pass over the message; the reads
// of the handle give the text readers' answers over those params, pointing into them.
// Invalid otherwise (the params are then read as text).
JsonIndexedValue json_rpc_call_params(const ZvJsonRpcSession* session);

}  // namespace zv::codec
