#include "base/codec/json_rpc_session.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "base/codec/json_writer.h"
#include "base/sys/assert.h"
#include "base/util/text_util.h"

namespace {

// Member copies live on the process heap: Zvutil_JsonRpc_GetMemberText hands them to callers
// that release them with free().
struct FreeDeleter {
  void operator()(char* block) const { std::free(block); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

// An uninitialised block of `size` bytes.
HeapText heap_block(size_t size) { return HeapText(static_cast<char*>(std::malloc(size))); }

// `length` bytes of `data` and a NUL.
HeapText heap_text(const char* data, uint32_t length) {
  HeapText block = heap_block(size_t{length} + 1);
  if (block == nullptr) return nullptr;
  if (length != 0) std::memcpy(block.get(), data, length);
  block.get()[length] = '\0';
  return block;
}

// A member's value copied out and NUL-terminated: in place when short (methods and ids
// are), on the heap otherwise, so that a request costs no allocation.
class Member {
 public:
  // False when memory is short; the member is then empty.
  bool assign(const char* data, uint32_t length) {
    m_length = length;
    if (length < sizeof m_local) {
      m_heap.reset();
      if (length != 0) std::memcpy(m_local, data, length);
      m_local[length] = '\0';
      m_set = true;
      return true;
    }
    m_heap = heap_text(data, length);
    m_set = m_heap != nullptr;
    return m_set;
  }
  // Null when empty.
  const char* get() const { return !m_set ? nullptr : m_heap != nullptr ? m_heap.get() : m_local; }
  uint32_t length() const { return m_length; }
  explicit operator bool() const { return m_set; }

 private:
  char m_local[64];
  HeapText m_heap;
  uint32_t m_length = 0;
  bool m_set = false;
};

// JSON number grammar, or one of the three words.
bool is_json_scalar(std::string_view text) {
  if (text == "true" || text == "false" || text == "null") return true;
  size_t i = 0;
  auto digits = [&]() {
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

enum class IdForm { Quoted, Verbatim, Null };

// Values in the index of a message: a request of a few thousand readings is read from it,
// a larger one member by member.
constexpr uint32_t index_capacity = 8192;

struct StandardError {
  int32_t code;
  const char* message;
};

constexpr std::array<StandardError, 4> kStandardErrors = {{
    {kzv_jsonrpc_parse_error, "Parse Error"},
    {kzv_jsonrpc_invalid_request, "Invalid Request"},
    {kzv_jsonrpc_method_not_found, "Method Not Found"},
    {kzv_jsonrpc_invalid_params, "Invalid Params"},
}};

const char* standard_message(int32_t code, const char* fallback) {
  for (const StandardError& error : kStandardErrors) {
    if (error.code == code) return error.message;
  }
  return fallback != nullptr ? fallback : "Internal Error";
}

}  // namespace

struct ZvJsonRpcSession {
 public:
  ZvJsonRpcSession(const ZvJsonRpcHandlers& handlers, const ZvJsonRpcReader* reader,
                   char* work_buffer, char* params_buffer, uint32_t buffer_size)
      : m_request(handlers.request),
        m_notification(handlers.notification),
        m_response(handlers.response),
        m_error(handlers.error),
        m_send(handlers.send),
        m_user_data(handlers.user_data),
        m_reader(reader),
        m_work_buffer(work_buffer),
        m_params_buffer(params_buffer),
        m_buffer_size(buffer_size) {}

  void parse(const char* message, uint32_t length);

  uint32_t send_request(const char* method, const char* params, int32_t* out_id);
  uint32_t send_notification(const char* method, const char* params);
  uint32_t send_result(const char* id_text, const char* result);
  uint32_t send_error(const char* id_text, int32_t code, const char* message, const char* data);
  uint32_t send_standard_error(const char* id_text, int32_t code, const char* message) {
    return send_error(id_text != nullptr ? id_text : "null", code,
                      standard_message(code, message), nullptr);
  }

  // The reader's status goes to out_status when it is given.
  Member member_text(const char* message, uint32_t length, const char* key, int32_t index,
                     int32_t* out_status = nullptr);

  // As member_text, copied to the heap for a caller that frees it.
  char* member_heap_text(const char* message, uint32_t length, const char* key, int32_t index,
                         uint32_t* out_length) {
    uint32_t value_length = 0;
    const int32_t status = read(message, length, key, index, &value_length);
    if (out_length != nullptr) *out_length = status == kzv_json_ok ? value_length : 0;
    return status == kzv_json_ok ? heap_text(m_work_buffer, value_length).release() : nullptr;
  }

  std::string_view call_method() const { return m_call_method; }
  const zv::codec::JsonIndexedValue& call_params() const { return m_call_params; }

 private:
  // Reads a member into `buffer` (one of the two, of m_buffer_size bytes): by default the
  // work buffer.
  int32_t read(const char* message, uint32_t length, const char* key, int32_t index,
               uint32_t* out_length, char* buffer = nullptr) {
    if (m_reader == nullptr || m_reader->get_member == nullptr) return kzv_json_bad_argument;
    if (buffer == nullptr) buffer = m_work_buffer;
    *out_length = 0;
    if (m_members != nullptr && message == m_members->text()) {
      return m_members->get(length, key, index, buffer, m_buffer_size, out_length);
    }
    return m_reader->get_member(message, length, key, index, buffer, m_buffer_size, out_length);
  }

  // The JSON reader's find over the outermost members of `message`.
  zv::codec::JsonFound find_member(const char* message, const char* key, int32_t index) const {
    if (m_members != nullptr && message == m_members->text()) return m_members->find(key, index);
    return zv::codec::json_find_member(message, key, index);
  }

  void parse_members(const char* message, uint32_t length);
  // The common message, a call whose envelope is plain, read from one index of the whole
  // message (see dispatch_indexed below): true when it was dispatched, false (nothing done)
  // when it is left to parse_members.
  bool dispatch_indexed(const char* message, uint32_t length);
  // Runs the request handler (with an id) or the notification handler and answers an error
  // it returns.
  void run_call(const Member& method, const char* params, uint32_t params_length,
                const Member* id, const zv::codec::JsonIndexedValue& indexed_params = {});

  // A request (with an id) or a notification (without).
  uint32_t send_call(const char* method, const char* params, const int32_t* id);

  // `json_id` (may be null): the JSON message's "id" as find_member found it, when already
  // found (one look-up for the several questions a call asks of its id).
  IdForm id_form(const char* message, uint32_t length, std::string_view raw,
                 const zv::codec::JsonFound* json_id) const;
  // True when the message's "id" is an array or an object.
  bool id_is_container(const char* message, uint32_t length,
                       const zv::codec::JsonFound* json_id) const;
  // The id as it is to be echoed: a string id quoted and escaped again.
  Member echo_id(const char* message, uint32_t length, const Member& raw,
                 const zv::codec::JsonFound* json_id = nullptr) const;

  void dispatch_call(const char* message, uint32_t length, const Member& method);
  void dispatch_response(const char* message, uint32_t length, const Member& result);
  void dispatch_error(const char* message, uint32_t length, const Member& error);

  // Builds a message in the work buffer and sends it; returns its length. The frame is
  // written here: the opening brace and "jsonrpc", then `members` appends the rest (each
  // member with its leading comma), then the closing brace. Only the first byte is cleared:
  // the writers append after the text's end and the send covers the text alone, so the rest
  // (up to 512 KB for the control server) need not be wiped for every message.
  //
  // Members that do not fit are left out, but the message stays whole: `members` gets the
  // buffer less the closing brace's byte, so the brace always fits, and a buffer too small
  // for the frame itself sends nothing (a later member would otherwise follow the opening
  // brace with a bare comma).
  template <typename Members>
  uint32_t build_and_send(Members members) {
    char* buffer = m_work_buffer;
    zv::codec::JsonAppender out(buffer, m_buffer_size - 1);  // less the closing brace
    if (!out.open_object(nullptr, false) || !out.string("jsonrpc", "2.0", false)) {
      buffer[0] = '\0';
      return 0;
    }
    members(out);
    out.set_size(m_buffer_size);
    ZV_VERIFY(out.close_object());
    const uint32_t length = out.length();
    if (m_send != nullptr) (void)m_send(this, buffer, length, m_user_data);
    return length;
  }

  ZvJsonRpcRequestFn m_request;
  ZvJsonRpcNotificationFn m_notification;
  ZvJsonRpcResponseFn m_response;
  ZvJsonRpcErrorFn m_error;
  ZvJsonRpcSendFn m_send;
  void* m_user_data;
  const ZvJsonRpcReader* m_reader;
  std::string_view m_call_method;  // while a call's handler runs
  // While a call's handler runs: its params, indexed, when the call was read from the index.
  zv::codec::JsonIndexedValue m_call_params;
  // The index of JSON messages, made on the first one; busy while a call read from it runs
  // (a handler that parses again is read without it).
  std::unique_ptr<zv::codec::JsonIndex> m_index;
  bool m_index_busy = false;
  // The members of the JSON message being parsed, found once for all the reads of it.
  const zv::codec::JsonObjectMembers* m_members = nullptr;
  int32_t m_next_id = 0;
  char* m_work_buffer;
  char* m_params_buffer;
  uint32_t m_buffer_size;
};

Member ZvJsonRpcSession::member_text(const char* message, uint32_t length, const char* key,
                                     int32_t index, int32_t* out_status) {
  uint32_t value_length = 0;
  const int32_t status = read(message, length, key, index, &value_length);
  if (out_status != nullptr) *out_status = status;
  Member member;
  if (status == kzv_json_ok) (void)member.assign(m_work_buffer, value_length);
  return member;
}

IdForm ZvJsonRpcSession::id_form(const char* message, uint32_t length, std::string_view raw,
                                 const zv::codec::JsonFound* json_id) const {
  const ZvJsonRpcGetMemberFn reader = m_reader->get_member;
  if (reader == Zvutil_Json_GetMember) {
    // Element 0 of an id that is not an array is the id itself: the whole id found will do.
    const zv::codec::JsonFound found =
        json_id != nullptr ? *json_id : find_member(message, "id", 0);
    if (found.status == kzv_json_ok && *found.value == '"') return IdForm::Quoted;
    // An id is a string, a number or null; anything else is answered with null.
    return is_json_scalar(raw) ? IdForm::Verbatim : IdForm::Null;
  }
  if (reader == Zvutil_Cbor_GetMember) {
    zv::codec::cbor::ItemKind kind;
    if (zv::codec::cbor_member_kind(message, length, "id", &kind) != kzv_json_ok) {
      return IdForm::Null;
    }
    switch (kind) {
      case zv::codec::cbor::ItemKind::Text:
      case zv::codec::cbor::ItemKind::Bytes: return IdForm::Quoted;
      case zv::codec::cbor::ItemKind::Integer:
      case zv::codec::cbor::ItemKind::Double:
      case zv::codec::cbor::ItemKind::Symbol:
        return is_json_scalar(raw) ? IdForm::Verbatim : IdForm::Null;
      case zv::codec::cbor::ItemKind::Map:
      case zv::codec::cbor::ItemKind::Array: return IdForm::Null;
    }
    return IdForm::Null;
  }
  // A reader of the owner's own: what reads as a JSON scalar is one, anything else a string.
  return is_json_scalar(raw) ? IdForm::Verbatim : IdForm::Quoted;
}

bool ZvJsonRpcSession::id_is_container(const char* message, uint32_t length,
                                       const zv::codec::JsonFound* json_id) const {
  const ZvJsonRpcGetMemberFn reader = m_reader->get_member;
  if (reader == Zvutil_Json_GetMember) {
    const zv::codec::JsonFound found =
        json_id != nullptr ? *json_id : find_member(message, "id", -1);
    return found.status == kzv_json_ok && (*found.value == '[' || *found.value == '{');
  }
  if (reader == Zvutil_Cbor_GetMember) {
    zv::codec::cbor::ItemKind kind;
    return zv::codec::cbor_member_kind(message, length, "id", &kind) == kzv_json_ok &&
           (kind == zv::codec::cbor::ItemKind::Map || kind == zv::codec::cbor::ItemKind::Array);
  }
  return false;
}

Member ZvJsonRpcSession::echo_id(const char* message, uint32_t length, const Member& raw,
                                 const zv::codec::JsonFound* json_id) const {
  const std::string_view text(raw.get(), raw.length());
  Member echo;
  switch (id_form(message, length, text, json_id)) {
    case IdForm::Verbatim: (void)echo.assign(text.data(), raw.length()); return echo;
    case IdForm::Null: (void)echo.assign("null", 4); return echo;
    case IdForm::Quoted: break;
  }
  // Whole: an escaped NUL inside the id comes back as \u0000.
  const std::string quoted = zv::codec::json_quote(text);
  (void)echo.assign(quoted.data(), static_cast<uint32_t>(quoted.size()));
  return echo;
}

void ZvJsonRpcSession::parse(const char* message, uint32_t length) {
  if (message == nullptr) return;
  if (m_reader->get_member == Zvutil_Json_GetMember) {
    // JSON text is UTF-8. Bytes that are not would come back in the ids and texts we echo,
    // and a peer's conforming websocket drops a text frame that carries them.
    if (!zv::util::is_valid_utf8(std::string_view(message, length))) {
      (void)send_standard_error(nullptr, kzv_jsonrpc_parse_error, nullptr);
      return;
    }
    // Several members are read: the envelope is walked once and each read looks its member
    // up (an unterminated text is left to the reader, which refuses it without a walk).
    if (message[length] == '\0') {
      if (!m_index_busy && dispatch_indexed(message, length)) return;
      const zv::codec::JsonObjectMembers members(message);
      const zv::codec::JsonObjectMembers* outer = m_members;  // a handler may parse again
      m_members = &members;
      parse_members(message, length);
      m_members = outer;
      return;
    }
  }
  parse_members(message, length);
}

void ZvJsonRpcSession::parse_members(const char* message, uint32_t length) {
  uint32_t value_length = 0;
  const int32_t version = read(message, length, "jsonrpc", 0, &value_length);
  if (version == kzv_json_malformed) {
    (void)send_standard_error(nullptr, kzv_jsonrpc_parse_error, nullptr);
    return;
  }
  // Compared up to the value's terminator: a shorter value may sit in a buffer of fewer
  // than four bytes.
  if (version != kzv_json_ok || std::strncmp(m_work_buffer, "2.0", 4) != 0) return;

  // The first of these members that is present decides the kind of message. A result is
  // taken whole, also when it is an array.
  enum class Kind { Call, Response, Error };
  struct Probe {
    const char* key;
    int32_t index;
    Kind kind;
  };
  constexpr Probe probes[] = {
      {"method", 0, Kind::Call}, {"result", -1, Kind::Response}, {"error", 0, Kind::Error}};
  for (const Probe& probe : probes) {
    const int32_t status = read(message, length, probe.key, probe.index, &value_length);
    if (status == kzv_json_key_absent) continue;
    if (status == kzv_json_malformed) {
      (void)send_standard_error(nullptr, kzv_jsonrpc_parse_error, nullptr);
      return;
    }
    if (status != kzv_json_ok) return;
    Member value;
    if (!value.assign(m_work_buffer, value_length)) return;  // no memory for the copy: the message cannot be dispatched
    switch (probe.kind) {
      case Kind::Call: dispatch_call(message, length, value); return;
      case Kind::Response: dispatch_response(message, length, value); return;
      case Kind::Error: dispatch_error(message, length, value); return;
    }
  }
}

void ZvJsonRpcSession::dispatch_call(const char* message, uint32_t length,
                                     const Member& method) {
  uint32_t params_length = 0;
  const char* params = nullptr;
  // Read straight into the params buffer: the work buffer is the handler's to send from.
  if (read(message, length, "params", -1, &params_length, m_params_buffer) == kzv_json_ok) {
    params = m_params_buffer;
  } else {
    params_length = 0;
  }
  // The whole id, looked up once for the JSON reader's questions below.
  zv::codec::JsonFound json_id{kzv_json_key_absent, nullptr};
  const bool json = m_reader->get_member == Zvutil_Json_GetMember;
  if (json) json_id = find_member(message, "id", -1);
  if (id_is_container(message, length, json ? &json_id : nullptr)) {
    (void)send_standard_error(nullptr, kzv_jsonrpc_invalid_request, nullptr);
    return;
  }
  int32_t id_status = kzv_json_ok;
  const Member raw_id = member_text(message, length, "id", 0, &id_status);
  // An id that cannot be read as text (a bad escape) does not make the request a
  // notification.
  if (id_status == kzv_json_malformed) {
    (void)send_standard_error(nullptr, kzv_jsonrpc_parse_error, nullptr);
    return;
  }
  // An id that is an array was refused above, so the whole id found is its element 0 too.
  const Member id =
      raw_id ? echo_id(message, length, raw_id, json ? &json_id : nullptr) : Member{};
  if (raw_id && !id) return;  // no memory for the echo
  run_call(method, params, params_length, raw_id ? &id : nullptr);
}

void ZvJsonRpcSession::run_call(const Member& method, const char* params, uint32_t params_length,
                                const Member* id,
                                const zv::codec::JsonIndexedValue& indexed_params) {
  // A handler may parse again: the call it is in is restored after.
  const std::string_view outer_method = m_call_method;
  const zv::codec::JsonIndexedValue outer_params = m_call_params;
  m_call_method = std::string_view(method.get(), method.length());
  m_call_params = indexed_params;
  int32_t status;
  if (id != nullptr) {
    status = m_request != nullptr
                 ? m_request(this, id->get(), method.get(), params, params_length, m_user_data)
                 : kzv_jsonrpc_method_not_found;
  } else {
    status = m_notification != nullptr
                 ? m_notification(this, method.get(), params, params_length, m_user_data)
                 : kzv_jsonrpc_method_not_found;
  }
  m_call_method = outer_method;
  m_call_params = outer_params;
  if (status != 0) (void)send_standard_error(id != nullptr ? id->get() : nullptr, status, nullptr);
}

bool ZvJsonRpcSession::dispatch_indexed(const char* message, uint32_t length) {
  // Only a plain message is indexed (see JsonIndex): its strings are their bytes between the
  // quotes and each member read is the first of its name, so the cases below are exactly
  // what parse_members and dispatch_call make of it; every other case is left to them.
  if (m_index == nullptr) {
    m_index.reset(new (std::nothrow) zv::codec::JsonIndex(index_capacity));
    if (m_index == nullptr) return false;
  }
  if (!m_index->build(message, length)) return false;
  const zv::codec::JsonIndexedValue root = m_index->root();
  if (*root.value() != '{') return false;
  // The envelope's members as they stand (quotes included); empty when absent.
  std::string_view version, method, id;
  zv::codec::JsonIndexedValue params;
  for (zv::codec::JsonIndexedValue member = root.first_child(); member.valid();
       member = member.next_sibling()) {
    const std::string_view name = member.name();
    const auto first = [&member](std::string_view& slot) {
      if (slot.empty()) slot = std::string_view(member.value(), member.size());
    };
    // The names' lengths tell them apart but for two; bytes compared at a known length.
    switch (name.size()) {
      case 7:
        if (std::memcmp(name.data(), "jsonrpc", 7) == 0) first(version);
        break;
      case 6:
        if (std::memcmp(name.data(), "method", 6) == 0) {
          first(method);
        } else if (std::memcmp(name.data(), "params", 6) == 0 && !params.valid()) {
          params = member;
        }
        break;
      case 2:
        if (name[0] == 'i' && name[1] == 'd') first(id);
        break;
      default: break;
    }
  }
  // "2.0" as a string, and a method that is a string: a call (each read only when it fits
  // the work buffer).
  if (m_buffer_size <= 3 || version != "\"2.0\"" || method.empty() || method.front() != '"' ||
      method.size() - 2 >= m_buffer_size) {
    return false;
  }
  // Params that are an object or an array are copied whole (a string or a scalar is left to
  // the member reads, which copy those otherwise).
  const char* params_text = nullptr;
  uint32_t params_length = 0;
  if (params.valid()) {
    const char first = *params.value();
    if ((first != '{' && first != '[') || params.size() >= m_buffer_size) return false;
    params_length = params.size();
    std::memcpy(m_params_buffer, params.value(), params_length);
    m_params_buffer[params_length] = '\0';
    params_text = m_params_buffer;
  }
  // A string id is echoed quoted again; a number or word is echoed as written when it is a
  // JSON scalar (the member read copies exactly such a one); other ids are left.
  Member echo;
  if (!id.empty()) {
    const std::string_view raw = id;
    if (raw.size() >= m_buffer_size) return false;
    if (raw.front() == '"') {
      const std::string quoted = zv::codec::json_quote(raw.substr(1, raw.size() - 2));
      if (!echo.assign(quoted.data(), static_cast<uint32_t>(quoted.size()))) return true;
    } else if (raw.front() != '{' && raw.front() != '[' && is_json_scalar(raw)) {
      if (!echo.assign(raw.data(), static_cast<uint32_t>(raw.size()))) return true;
    } else {
      return false;
    }
  }
  Member method_text;
  if (!method_text.assign(method.data() + 1, static_cast<uint32_t>(method.size() - 2))) {
    return true;
  }
  m_index_busy = true;
  run_call(method_text, params_text, params_length, !id.empty() ? &echo : nullptr,
           params_text != nullptr ? params.in_copy(params_text) : zv::codec::JsonIndexedValue{});
  m_index_busy = false;
  return true;
}

void ZvJsonRpcSession::dispatch_response(const char* message, uint32_t length,
                                         const Member& result) {
  if (m_response == nullptr) return;
  const Member raw_id = member_text(message, length, "id", 0);
  if (!raw_id) {
    (void)send_error("null", kzv_jsonrpc_internal_error, "Response missing id", nullptr);
    return;
  }
  const int32_t id = zv::util::parse_int_prefix(std::string_view(raw_id.get(), raw_id.length()));
  const int32_t status = m_response(this, id, result.get(), result.length(), m_user_data);
  if (status != 0) {
    const Member echo = echo_id(message, length, raw_id);
    (void)send_standard_error(echo.get(), status, nullptr);
  }
}

void ZvJsonRpcSession::dispatch_error(const char* message, uint32_t length,
                                      const Member& error) {
  if (m_error == nullptr) return;
  const Member raw_id = member_text(message, length, "id", 0);
  const Member id = raw_id ? echo_id(message, length, raw_id) : Member{};
  // The error object is read with the same reader (JSON text or CBOR bytes).
  int32_t code = 0;
  uint32_t code_length = 0;
  if (read(error.get(), error.length(), "code", 0, &code_length) == kzv_json_ok) {
    code = zv::util::parse_int_prefix(std::string_view(m_work_buffer, code_length));
  }
  const Member text = member_text(error.get(), error.length(), "message", 0);
  const Member data = member_text(error.get(), error.length(), "data", -1);
  const int32_t status = m_error(this, id.get(), code, text.get(), data.get(), data.length(),
                                 m_user_data);
  if (status != 0) (void)send_standard_error(id.get(), status, nullptr);
}

uint32_t ZvJsonRpcSession::send_request(const char* method, const char* params,
                                        int32_t* out_id) {
  const int32_t id = m_next_id++;
  if (out_id != nullptr) *out_id = id;
  return send_call(method, params, &id);
}

uint32_t ZvJsonRpcSession::send_notification(const char* method, const char* params) {
  return send_call(method, params, nullptr);
}

uint32_t ZvJsonRpcSession::send_call(const char* method, const char* params, const int32_t* id) {
  return build_and_send([&](zv::codec::JsonAppender& out) {
    (void)out.string("method", method != nullptr ? method : "", true);
    if (params != nullptr) (void)out.raw("params", params, true);
    if (id != nullptr) (void)out.integer("id", *id, true);
  });
}

uint32_t ZvJsonRpcSession::send_result(const char* id_text, const char* result) {
  return build_and_send([&](zv::codec::JsonAppender& out) {
    (void)out.raw("result", result != nullptr ? result : "null", true);
    (void)out.raw("id", id_text != nullptr ? id_text : "null", true);
  });
}

uint32_t ZvJsonRpcSession::send_error(const char* id_text, int32_t code, const char* message,
                                      const char* data) {
  return build_and_send([&](zv::codec::JsonAppender& out) {
    // The error object is written whole or not at all: a brace left open inside it would
    // leave the message cut off. Its members hold back the byte of its own closing brace.
    const uint32_t before = out.length();
    const uint32_t room = m_buffer_size - 1;
    out.set_size(room - 1);
    bool error_fits = out.open_object("error", true);
    error_fits = error_fits && out.integer("code", code, false);
    (void)out.string("message", message != nullptr ? message : "", true);
    if (data != nullptr) (void)out.raw("data", data, true);
    out.set_size(room);
    error_fits = error_fits && out.close_object();
    if (!error_fits) out.cut(before);
    if (id_text != nullptr) (void)out.raw("id", id_text, true);
  });
}

ZvJsonRpcSession* Zvutil_JsonRpc_Create(const ZvJsonRpcHandlers* handlers,
                                        const ZvJsonRpcReader* reader, char* work_buffer,
                                        char* params_buffer, uint32_t buffer_size) {
  if (handlers == nullptr || reader == nullptr || work_buffer == nullptr ||
      params_buffer == nullptr || buffer_size == 0) {
    return nullptr;
  }
  zv::codec::JsonRpcSessionPtr session(new (std::nothrow) ZvJsonRpcSession(
      *handlers, reader, work_buffer, params_buffer, buffer_size));
  return session.release();
}

void Zvutil_JsonRpc_Destroy(ZvJsonRpcSession* session) {
  const std::unique_ptr<ZvJsonRpcSession> owned(session);
}

void Zvutil_JsonRpc_Parse(ZvJsonRpcSession* session, const char* message, uint32_t length) {
  if (session != nullptr) session->parse(message, length);
}

uint32_t Zvutil_JsonRpc_SendRequest(ZvJsonRpcSession* session, const char* method,
                                    const char* params, int32_t* out_id) {
  return session != nullptr ? session->send_request(method, params, out_id) : 0;
}

uint32_t Zvutil_JsonRpc_SendNotification(ZvJsonRpcSession* session, const char* method,
                                         const char* params) {
  return session != nullptr ? session->send_notification(method, params) : 0;
}

uint32_t Zvutil_JsonRpc_SendResult(ZvJsonRpcSession* session, const char* id_text,
                                   const char* result) {
  return session != nullptr ? session->send_result(id_text, result) : 0;
}

uint32_t Zvutil_JsonRpc_SendError(ZvJsonRpcSession* session, const char* id_text, int32_t code,
                                  const char* message, const char* data) {
  return session != nullptr ? session->send_error(id_text, code, message, data) : 0;
}

uint32_t Zvutil_JsonRpc_SendStandardError(ZvJsonRpcSession* session, const char* id_text,
                                          int32_t code, const char* message) {
  return session != nullptr ? session->send_standard_error(id_text, code, message) : 0;
}

char* Zvutil_JsonRpc_GetMemberText(ZvJsonRpcSession* session, const char* message,
                                   uint32_t length, const char* key, int32_t index,
                                   uint32_t* out_length) {
  if (session == nullptr || message == nullptr) return nullptr;
  return session->member_heap_text(message, length, key, index, out_length);
}

std::string_view zv::codec::json_rpc_call_method(const ZvJsonRpcSession* session) {
  return session != nullptr ? session->call_method() : std::string_view{};
}

zv::codec::JsonIndexedValue zv::codec::json_rpc_call_params(const ZvJsonRpcSession* session) {
  return session != nullptr ? session->call_params() : JsonIndexedValue{};
}
