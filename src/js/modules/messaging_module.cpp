// The messaging module: one socket, peerSocket, to the app's companion. Every message is one
// CBOR buffer of at most 1,027 bytes; messages the link refuses as busy wait in order in a
// queue that the link's "send again" notice flushes. Session notices and the companion's
// packets arrive as message 61 on the app's queue (Zvapp_Calyx_HandleAppCommMsg).

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/sys/debug_log.h"
#include "js/api/api_args.h"
#include "js/api/api_console.h"
#include "js/api/api_slots.h"
#include "js/api/api_smo.h"
#include "js/api/api_util.h"
#include "js/api/magic_strings.h"
#include "js/engine/quickjs_extensions.h"
#include "js/globals/events.h"
#include "js/jcontext/jcontext.h"
#include "js/jcontext/js_value.h"
#include "js/modules/module_entries.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_comm.h"
#include "services/appcomm/app_comm.h"
#include "services/appdata/app_data.h"

namespace zv::js {

namespace {

// These numbers reach scripts as OPEN, CLOSED, BUFFER_FULL and the close codes. The sets overlap
// (1 is closed, buffer full and peer initiated), so a value means something only together with the
// property or event it came in.
constexpr int32_t ready_open = 0;
constexpr int32_t ready_closed = 1;
constexpr int32_t error_buffer_full = 1;
constexpr int32_t close_peer_initiated = 1;
constexpr int32_t close_connection_lost = 2;
constexpr int32_t close_socket_error = 3;

// Indexed by the third word of a session notice, so the order is part of the protocol. The two
// indices below must move with their texts, and session_notice replaces an index past the end with
// a general text.
constexpr const char* session_errors[] = {
    "Packet sending explicitly cancelled",
    "No transport mechanism to remote platform",
    "Connection exists, but no response",
    "Error communicating with Velqor Site",
    "Companion app not found or not started",
    "Companion app error",
    "Failed to establish a session with Companion app",
};
constexpr uint32_t error_establish = 6;
constexpr uint32_t error_no_transport = 1;

// One waiting message. The entry owns its buffer from a successful messaging_enqueue until flush
// sends it or free_queue drops it.
struct Entry {
  Entry* next;
  uint8_t* buffer;  // port-allocated, owned
  int32_t length;
};

// Lives in the module's slot from Init to Deinit. The two byte counters together make
// bufferedAmount, so code that adds, sends or drops a message must keep them in step with the
// list.
struct MessagingState {
  Entry* head;
  // Bytes the link has accepted since the last "bufferedamountdecrease". They still count as
  // buffered until decrease_check reports them, or until a close resets them.
  int32_t in_flight;
  // The sum of the lengths on the list. Empty messages are refused in send, so a value above 0 is
  // also the test for a list that isn't empty.
  int32_t queued;
  // The value of queued at the last decrease event. It starts at -1, which no sum of lengths
  // equals, so the first check fires even with nothing queued.
  int32_t last_reported;
  uint8_t notice_pending;
  // Starts at 1 and follows the session notices, so that on_open and on_close fire on a change and
  // not on a repeated notice. send and readyState don't read it: they ask the port whether the
  // link is closed.
  uint32_t closed;
  JSValue module;
  // Three objects made as a message's event is, at each of its steps: see keep_event_shapes.
  JSValue event_shapes[3];
  // The names of the peer's records, found by their text in every message.
  ZvJsSmoKeyTable keys;
};

// Null when Init could not allocate the slot, so callers test the result before using it.
MessagingState* messaging_state() {
  return static_cast<MessagingState*>(Zv_JsAPI_Slot_Get(kzv_js_slot_messaging));
}

JSContext* context() { return api_context(); }

// peerSocket (a new reference), or undefined.
JSValue socket_of(MessagingState& messaging) {
  // Until a script first asks for the module there is no module object, and dispatch drops its
  // events here.
  if (JS_IsUndefined(messaging.module)) return JS_UNDEFINED;
  return Zv_JsAPI_GetProp(messaging.module, magic("peerSocket"));
}

// Drops the waiting messages without telling the script. Each length is taken off as its entry
// goes, so queued ends at 0 with the empty list.
void free_queue(MessagingState& messaging) {
  while (messaging.head != nullptr) {
    Entry* entry = messaging.head;
    messaging.head = entry->next;
    messaging.queued -= entry->length;
    Zv_Bramoport_Free(entry->buffer);
    Zv_Bramoport_Free(entry);
  }
}

// The handler (the value of the socket's handler property) first, when it is a function, then
// the listeners.
void deliver(JSValueConst socket, JSValueConst handler, uint16_t type_id, JSValueConst event) {
  // An undefined event means a plain notice: the handler is then called with no arguments rather
  // than with one undefined argument.
  if (JS_IsFunction(context(), handler)) {
    JSValueConst args[] = {event};
    Zv_JsAPI_CallAndRelease(handler, socket, args, JS_IsUndefined(event) ? 0 : 1);
  }
  // A notice without an event object makes one for the listeners alone: none is made when
  // nobody listens (a send's "bufferedamountdecrease" comes with every message).
  if (JS_IsUndefined(event) && !Zv_JsAPI_Events_HasListeners(socket, type_id)) return;
  Zv_JsAPI_Events_Fire(socket, type_id, event);
}

// Reads the handler property at the time of the event, so a handler the script has replaced since
// takes effect. The local references hold the socket and the handler while script code runs,
// whatever that code does to the properties.
void dispatch(uint16_t handler_id, uint16_t type_id, JSValueConst event) {
  MessagingState* messaging = messaging_state();
  if (messaging == nullptr) return;
  JsValue socket(context(), socket_of(*messaging));
  if (!JS_IsObject(socket.get())) return;
  JsValue handler(context(), Zv_JsAPI_GetProp(socket.get(), handler_id));
  deliver(socket.get(), handler.get(), type_id, event);
}

void set_number(JSValueConst object, uint16_t id, int32_t number) {
  JsValue value(context(), JS_NewInt32(context(), number));
  Zv_JsAPI_DefineValue(object, id, value.get(), false);
}

void set_text(JSValueConst object, uint16_t id, const char* text) {
  JsValue value(context(), JS_NewString(context(), text));
  Zv_JsAPI_DefineValue(object, id, value.get(), false);
}

// Tells the script that buffered bytes have gone. Example: after a sent message of 100 bytes
// in_flight is 100 and queued 0; the check sets in_flight to 0, records 0 as reported and fires
// once. A second check finds 0 and an equal count, and stays silent.
void decrease_check(MessagingState& messaging) {
  if (messaging.in_flight > 0 || messaging.queued != messaging.last_reported) {
    // Both counters are settled before the event, since a handler may well call send again, and
    // bytes it adds must not be wiped out afterwards.
    messaging.last_reported = messaging.queued;
    messaging.in_flight = 0;
    dispatch(magic("onbufferedamountdecrease"), magic("bufferedamountdecrease"), JS_UNDEFINED);
  }
}

void on_open() {
  MessagingState* messaging = messaging_state();
  // A second open notice without a close between them fires nothing.
  if (messaging == nullptr || messaging->closed == 0) return;
  messaging->closed = 0;
  dispatch(magic("onopen"), magic("open"), JS_UNDEFINED);
}

void on_close(int32_t code, const char* reason, bool clean) {
  MessagingState* messaging = messaging_state();
  if (messaging == nullptr || messaging->closed != 0) return;
  // The state is settled before the event object is made: the socket counts as closed and its
  // messages are gone even if that object can't be made, and a handler sees bufferedAmount at 0.
  messaging->closed = 1;
  free_queue(*messaging);
  messaging->in_flight = 0;
  JsValue event(context(), JS_NewObject(context()));
  if (event.is_exception()) return;
  set_number(event.get(), magic("code"), code);
  set_text(event.get(), magic("reason"), reason);
  JsValue clean_value(context(), JS_NewBool(context(), clean));
  Zv_JsAPI_DefineValue(event.get(), magic("wasClean"), clean_value.get(), false);
  // The code constants ride on the event itself, so a handler can compare event.code with
  // event.CONNECTION_LOST without the module's CloseCode object.
  set_number(event.get(), magic("PEER_INITIATED"), close_peer_initiated);
  set_number(event.get(), magic("CONNECTION_LOST"), close_connection_lost);
  set_number(event.get(), magic("SOCKET_ERROR"), close_socket_error);
  dispatch(magic("onclose"), magic("close"), event.get());
}

void on_error(int32_t code, const char* message) {
  JsValue event(context(), JS_NewObject(context()));
  if (event.is_exception()) return;
  set_number(event.get(), magic("code"), code);
  set_text(event.get(), magic("message"), message);
  set_number(event.get(), magic("BUFFER_FULL"), error_buffer_full);
  dispatch(magic("onerror"), magic("error"), event.get());
}

// Who hears a packet: the socket and its "onmessage" value, read once per packet (no script
// runs between the look and the call: reading and decoding the packet call none).
struct MessageReceiver {
  JsValue socket;
  JsValue handler;

  // Fills both fields as well as answering, so on_message may use the receiver only after this has
  // returned true. The references it takes keep the socket and handler alive through the delivery.
  bool listens() {
    MessagingState* messaging = messaging_state();
    if (messaging == nullptr) return false;
    socket = JsValue(context(), socket_of(*messaging));
    if (!JS_IsObject(socket.get())) return false;
    handler = JsValue(context(), Zv_JsAPI_GetProp(socket.get(), magic("onmessage")));
    return JS_IsFunction(context(), handler.get()) ||
           Zv_JsAPI_Events_HasListeners(socket.get(), magic("message"));
  }
};

// A message's event is made the same way every time: a new object, "data" defined, then
// "type" set after the handler. Three objects made that way, one stopped at each step, kept
// and never seen by a script, hold the engine's shapes for the three steps, so that each event
// finds them instead of building and freeing them again (the last event, their only other
// holder, is gone before the next one comes; an empty object's shape is its own).
void keep_event_shapes(MessagingState& messaging) {
  // The first object marks the work as done. If making it fails, the next message tries again; if
  // a later one fails, the set stays short, which costs speed and nothing else.
  if (!JS_IsUndefined(messaging.event_shapes[0])) return;
  for (size_t i = 0; i < std::size(messaging.event_shapes); ++i) {
    JsValue made(context(), JS_NewObject(context()));
    if (made.is_exception()) {
      // The kept objects are only an optimisation, so the exception is cleared here instead of
      // surfacing in the delivery of a good message.
      JS_FreeValue(context(), JS_GetException(context()));
      return;
    }
    // Object 0 stays empty, object 1 stops after "data", and object 2 goes on to the event step.
    // The order must match how a real event is built, or the shapes won't be the same.
    if (i >= 1) Zv_JsAPI_DefineValue(made.get(), magic("data"), JS_UNDEFINED, true);
    if (i >= 2) JS_FreeValue(context(), Zv_JsAPI_Events_CreateEvent(magic("message"), made.get()));
    messaging.event_shapes[i] = made.release();
  }
}

void free_event_shapes(MessagingState& messaging) {
  for (JSValue& kept : messaging.event_shapes) {
    JS_FreeValue(context(), kept);
    // Undefined again, so that a value already released can't be released twice and
    // keep_event_shapes would start afresh.
    kept = JS_UNDEFINED;
  }
}

// Called by the packet handler once it has found a listener.
void on_message(MessageReceiver& receiver, const uint8_t* bytes, uint32_t length) {
  // Decodes one packet and hands it to the listeners. With the module's state the key table speeds
  // up the names; without it the plain decoder does the same work.
  JSValue value = JS_UNDEFINED;
  MessagingState* messaging = messaging_state();
  const uint32_t status =
      messaging != nullptr
          ? Zv_JsSmo_DecodeBufferWithKeys(Zv_JContext_GetSmoHooks(), &messaging->keys, bytes,
                                          length, &value)
          : Zv_JsSmo_DecodeBuffer(Zv_JContext_GetSmoHooks(), bytes, length, &value);
  if (status != 0) {
    // Large enough: the fixed text is 46 characters, a four-digit length adds 4 and the widest
    // 32-bit error 11, which makes 61 and the terminator.
    char text[64];
    std::snprintf(text, sizeof text, "Failed to deserialize CBOR buf of len: %zu, err: %d",
                  static_cast<size_t>(length), static_cast<int>(status));
    Zv_JsAPI_ConsoleLine(kzv_js_console_error, text);
    return;
  }
  // Must come before the event object is made, so that even the first message's event finds the
  // kept shapes.
  if (messaging != nullptr) keep_event_shapes(*messaging);
  // A new object with "data" defined as the kept shapes' second step has it (enumerable,
  // writable), made at once; it takes the value.
  JsValue event(context(), zv_qjs_new_object_with(context(), magic_atom(magic("data")), value,
                                                  JS_PROP_ENUMERABLE | JS_PROP_WRITABLE));
  if (event.is_exception()) {
    (void)Zv_JsAPI_ReportIfError(JS_EXCEPTION);
    // The call comes from the app's queue, with no script above it to receive an exception, so the
    // error is reported and the packet dropped.
    return;
  }
  deliver(receiver.socket.get(), receiver.handler.get(), magic("message"), event.get());
}

// Appends a message; false (with an error event) when no entry can be made.
bool messaging_enqueue(MessagingState& messaging, uint8_t* buffer, int32_t length) {
  // On true the buffer belongs to the list; on false it is still the caller's to free.
  auto* entry = static_cast<Entry*>(Zv_Bramoport_Malloc(sizeof(Entry)));
  if (entry == nullptr) {
    // Runs the script's error handlers before returning, and send then throws as well, so a script
    // hears of this failure both ways.
    on_error(error_buffer_full, "out of memory");
    return false;
  }
  *entry = Entry{nullptr, buffer, length};
  messaging.queued += length;
  // Walks a pointer to the link rather than to the entry, so an empty list needs no case of its
  // own: the new entry is then stored in head.
  Entry** tail = &messaging.head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  return true;
}

// Encodes the value, then sends it at once or puts it in the queue. Each path after the encoding
// either frees the buffer or hands it to an entry. A queued message looks to the script just like
// a sent one: both return undefined.
JSValue send(JSContext*, JSValueConst, int argc, JSValueConst* argv) {
  if (Zv_Bramoport_Comm_IsClosed()) return Zv_JsAPI_Error(kzv_js_error, "InvalidStateError");
  JSValue value = JS_UNDEFINED;
  const ZvJsArgSpec specs[] = {{&value, kzv_js_arg_any, 0, 0, nullptr}};
  if (JSValue error = Zv_JsAPI_ConvertArgs(argc, argv, specs, 1, false); JS_IsException(error)) {
    return error;
  }
  MessagingState* messaging = messaging_state();
  if (messaging == nullptr) return Zv_JsAPI_Error(kzv_js_error, "InvalidStateError");
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  JSValue error = JS_UNDEFINED;
  if (!Zv_JsSmo_EncodeValue(value, &buffer, &length, &error, nullptr, nullptr)) return error;
  // The limit applies to the encoded bytes, not to the script's value. Refusing a length of 0 also
  // keeps queued above 0 whenever a message waits.
  if (length == 0 || length > Zv_Bramoport_Comm_GetMaxMessageSize()) {
    Zv_Bramoport_Free(buffer);
    return Zv_JsAPI_Error(kzv_js_error, "RangeError");
  }
  const auto size = static_cast<int32_t>(length);
  // With older messages waiting the link isn't even tried: a new message that got through now
  // would overtake them.
  if (messaging->queued > 0) {
    if (!messaging_enqueue(*messaging, buffer, size)) {
      Zv_Bramoport_Free(buffer);
      return Zv_JsAPI_Error(kzv_js_error, "out of memory");
    }
    return JS_UNDEFINED;
  }
  const int32_t result = Zv_Bramoport_Comm_Send(buffer, length);
  if (result == kzv_comm_sent) {
    // The buffer is freed as soon as the link has taken the message, so the port must be done with
    // these bytes when its call returns.
    Zv_Bramoport_Free(buffer);
    messaging->in_flight += size;
    if (messaging->notice_pending == 0 && !Zv_Bramoport_Comm_NotifyDataSent()) {
      messaging->notice_pending = 1;
    }
    return JS_UNDEFINED;
  }
  // The buffer is kept and becomes the first entry of the queue, which is empty at this point.
  if (result == kzv_comm_busy) {
    if (!messaging_enqueue(*messaging, buffer, size)) {
      Zv_Bramoport_Free(buffer);
      return Zv_JsAPI_Error(kzv_js_error, "out of memory");
    }
    return JS_UNDEFINED;
  }
  // Results other than sent and busy are not retried: the message is dropped and the script gets
  // an exception.
  Zv_Bramoport_Free(buffer);
  return Zv_JsAPI_Error(kzv_js_error, "Unexpected send error");
}

JSValue ready_state(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  return JS_NewInt32(ctx, Zv_Bramoport_Comm_IsClosed() ? ready_closed : ready_open);
}

JSValue buffered_amount(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  MessagingState* messaging = messaging_state();
  // Accepted but unreported bytes count too: 100 sent and 300 waiting read as 400 until the next
  // decrease event, then as 300.
  return JS_NewInt32(ctx, messaging == nullptr ? 0 : messaging->in_flight + messaging->queued);
}

JSValue messaging_nothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// Returns a new object the caller must release, or the exception value, which Init tests before
// defining it.
JSValue constants(std::initializer_list<std::pair<uint16_t, int32_t>> pairs) {
  JSValue object = JS_NewObject(context());
  if (JS_IsException(object)) return object;
  for (const auto& [id, number] : pairs) set_number(object, id, number);
  return object;
}

// Sends from the head until the link refuses one. Example: with 100, 200 and 300 bytes waiting and
// two accepted, queued falls from 600 to 300, in_flight grows by 300, and decrease_check reports
// both changes in one event.
void flush() {
  MessagingState* messaging = messaging_state();
  if (messaging == nullptr || Zv_Bramoport_Comm_IsClosed()) return;
  int32_t sent = 0;
  while (messaging->head != nullptr) {
    Entry* entry = messaging->head;
    // A refusal of either kind leaves the entry at the head, to be tried first at the next flush,
    // so the order holds.
    if (Zv_Bramoport_Comm_Send(entry->buffer, static_cast<uint32_t>(entry->length)) !=
        kzv_comm_sent) {
      break;
    }
    sent += entry->length;
    messaging->queued -= entry->length;
    messaging->head = entry->next;
    Zv_Bramoport_Free(entry->buffer);
    Zv_Bramoport_Free(entry);
  }
  // Counted after the loop, and the event comes last: no script runs while the list is being taken
  // apart.
  messaging->in_flight += sent;
  decrease_check(*messaging);
}

// The packet's two debug lines are written for every message: their "%08x" and "%d" by hand
// rather than through the formatter, the same text.
class LineText {
 public:
  // Text beyond the array's 96 characters is cut, not written. Returning the object lets the parts
  // be chained.
  LineText& text(std::string_view part) {
    const size_t n = std::min(part.size(), sizeof m_text - m_used);
    part.copy(m_text + m_used, n);
    m_used += n;
    return *this;
  }
  LineText& hex8(uint32_t number) {
    static constexpr char digits[] = "0123456789abcdef";
    char eight[8];
    // Fills from the right, four bits at a time: 0x2a gives 'a', then '2', then six zeros, so
    // "0000002a".
    for (int i = 7; i >= 0; --i, number >>= 4) eight[i] = digits[number & 15];
    return text(std::string_view(eight, sizeof eight));
  }
  LineText& decimal(int number) {
    // A 32-bit int takes at most 11 characters with its sign, so the conversion can't run out of
    // room and its error isn't looked at.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return text(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
  // Points into this object. The chained temporaries below live until the end of their statement,
  // long enough for the call that takes the view, but the view must not be kept.
  std::string_view view() const { return std::string_view(m_text, m_used); }

 private:
  char m_text[96];
  size_t m_used = 0;
};

void process_packet(const uint32_t* words) {
  const auto handle = static_cast<int32_t>(words[3]);
  // There is no data to delete for such a handle, so this is the one way out that skips the delete
  // at the end.
  if (handle <= 0) {
    Zv_DebugLog_Print(kzv_log_error, "%s: invalid packet handle", "prv_process_app_comm_packet");
    return;
  }
  MessageReceiver receiver;
  // With no one listening the packet is neither measured nor read; it goes straight to the delete,
  // so unheard packets don't pile up.
  if (receiver.listens()) {
    // A packet's lines go out with one write: two writes were a third of its handling.
    // Nothing between them logs (the app data store and the port allocator do not).
    zv::sys::LogLines lines;
    ZvAppDataSize info{};
    const ZvStatus status = Zv_AppData_GetSize(handle, &info);
    if (status != kzv_ok) {
      lines.print(kzv_log_error, "unable to get info for handle %08x, status=%d",
                  static_cast<unsigned>(handle), status);
    } else {
      // Multiplied in 64 bits so that a huge packet can't look small: 65,536 elements of 65,536
      // bytes would wrap to 0 in 32 bits and pass for an empty one.
      const uint64_t size = uint64_t{info.count} * info.element_size;
      lines.put(kzv_log_debug, LineText()
                                   .text("handle ")
                                   .hex8(static_cast<uint32_t>(handle))
                                   .text(" has ")
                                   .decimal(static_cast<int>(size))
                                   .text(" bytes")
                                   .view());
      // Must stay ahead of the read, since the array on the stack holds exactly this many bytes. A
      // packet of just the limit is accepted; one of size 0 falls through both branches and makes
      // no event.
      if (size > kzv_comm_max_message_size) {
        lines.print(kzv_log_error, "packet of %llu bytes for handle %08x is too large",
                    static_cast<unsigned long long>(size), static_cast<unsigned>(handle));
      } else if (size > 0) {
        // A packet is at most a message's limit: read into the stack, not the port's heap.
        uint8_t bytes[kzv_comm_max_message_size];
        uint32_t count = 0;
        const ZvStatus read =
            Zv_AppData_Read(handle, 0, bytes, static_cast<uint32_t>(size), &count);
        // A short read counts as a failure even with a good status, so half a message never
        // reaches the decoder.
        if (read == kzv_ok && count == size) {
          lines.put(kzv_log_debug, LineText()
                                       .text("calyx_app got ")
                                       .decimal(static_cast<int>(size))
                                       .text(" bytes for handle ")
                                       .hex8(static_cast<uint32_t>(handle))
                                       .text(": ")
                                       .view());
          lines.flush();  // before the script's own output
          // The listeners run inside this call, so the packet's data is deleted only after they
          // have returned.
          on_message(receiver, bytes, count);
        } else {
          lines.print(kzv_log_error,
                      "read %d bytes, expected %d bytes for handle %08x. status = %d",
                      static_cast<int>(count), static_cast<int>(size),
                      static_cast<unsigned>(handle), read);
        }
      }
    }
  }
  (void)Zv_AppData_Delete(handle);
}

// Word 1 carries the new state and word 2 the reason. State 2 opens the socket, 3 closes it and
// starts the session over, 0 closes it for good or until a later open notice, and others change
// nothing.
void session_notice(const uint32_t* words) {
  const uint32_t session_state = words[1];
  const uint32_t index = words[2];
  Zv_DebugLog_Print(kzv_log_debug, "%s: state change to %u", "Zvapp_Calyx_HandleAppCommMsg",
                    session_state);
  const char* text = index < std::size(session_errors) ? session_errors[index]
                                                       : "Unknown session error";
  switch (session_state) {
    case 2:
      on_open();
      break;
    case 3:
      Zv_DebugLog_Print(kzv_log_error, "Sending close due to error: %s", text);
      // The script hears of the close, and its waiting messages are dropped, before the session is
      // restarted. The socket is then marked closed, so a following state 2 fires "open" again.
      on_close(close_connection_lost, text, false);
      Zv_Bramoport_Comm_CloseSession();
      (void)Zv_Bramoport_Comm_OpenSession();
      break;
    case 0:
      if (index == error_establish) {
        // The close comes first, then the error. If the socket was closed already, on_close does
        // nothing and the script gets the error event alone.
        on_close(close_connection_lost, text, false);
        on_error(error_buffer_full, "Cannot establish icomm session for this app.  Try restarting.");
        Zv_DebugLog_Print(kzv_log_error,
                          "Interactive Comm session no longer available for this app: %s", text);
      } else if (index == error_no_transport) {
        Zv_DebugLog_Print(kzv_log_debug,
                          "Connection closed due to: %s, wait for app comms to re-establish",
                          text);
        on_close(close_peer_initiated, text, false);
      } else {
        // For the remaining reasons the table's text is not passed on: the script sees a clean
        // close with this fixed reason.
        on_close(close_peer_initiated, "Session Closed", true);
      }
      break;
    default:
      break;
  }
  // Runs after each notice, whatever its state. After an open it sends what the handlers may have
  // queued; on a closed link it returns at once.
  flush();
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

void Zv_JsApi_Messaging_Init(uint32_t) {
  auto* messaging = static_cast<MessagingState*>(
      Zv_JsAPI_Slot_Alloc(kzv_js_slot_messaging, sizeof(MessagingState)));
  if (messaging == nullptr) return;
  *messaging = MessagingState{nullptr, 0,  0, -1, 0, 1, JS_UNDEFINED,
                              {JS_UNDEFINED, JS_UNDEFINED, JS_UNDEFINED}, {}};
  JSContext* ctx = context();
  JsValue prototype(ctx, Zv_JsAPI_DefineHiddenClass(magic("MessagingModule"), &messaging_nothing));
  if (!JS_IsObject(prototype.get())) return;
  JsValue event_target(ctx, Zv_JsAPI_Events_GetPrototype());
  JsValue socket(ctx, JS_NewObject(ctx));
  if (socket.is_exception()) return;
  // The shared events prototype is what lets scripts add listeners to the socket.
  Zv_JsAPI_SetPrototype(socket.get(), event_target.get());
  set_number(socket.get(), magic("OPEN"), ready_open);
  set_number(socket.get(), magic("CLOSED"), ready_closed);
  set_number(socket.get(), magic("MAX_MESSAGE_SIZE"),
             static_cast<int32_t>(kzv_comm_max_message_size));
  (void)Zv_JsAPI_DefineFunction(socket.get(), magic("send"), &send);
  Zv_JsAPI_DefineAccessor(socket.get(), magic("readyState"), &ready_state, nullptr);
  Zv_JsAPI_DefineAccessor(socket.get(), magic("bufferedAmount"), &buffered_amount, nullptr);
  // Defined on the prototype, so the module object that Get makes later finds the socket by
  // inheritance, and socket_of reads it the same way.
  Zv_JsAPI_DefineValue(prototype.get(), magic("peerSocket"), socket.get(), false);
  const int32_t max = static_cast<int32_t>(kzv_comm_max_message_size);
  const struct {
    uint16_t id;
    JSValue object;
  } groups[] = {
      {magic("MessageSocket"),
       constants({{magic("OPEN"), ready_open}, {magic("CLOSED"), ready_closed},
                  {magic("MAX_MESSAGE_SIZE"), max}})},
      {magic("ReadyState"), constants({{magic("OPEN"), ready_open}, {magic("CLOSED"), ready_closed}})},
      {magic("MessageConstants"), constants({{magic("MAX_MESSAGE_SIZE"), max}})},
      {magic("ErrorCode"), constants({{magic("BUFFER_FULL"), error_buffer_full}})},
      {magic("ErrorEvent"), constants({{magic("BUFFER_FULL"), error_buffer_full}})},
      {magic("CloseCode"),
       constants({{magic("PEER_INITIATED"), close_peer_initiated},
                  {magic("CONNECTION_LOST"), close_connection_lost},
                  {magic("SOCKET_ERROR"), close_socket_error}})},
      {magic("CloseEvent"),
       constants({{magic("PEER_INITIATED"), close_peer_initiated},
                  {magic("CONNECTION_LOST"), close_connection_lost},
                  {magic("SOCKET_ERROR"), close_socket_error}})},
  };
  for (const auto& group : groups) {
    // Takes over the object made in the table and releases it at the end of the turn. A group that
    // couldn't be made is left out and the others are still defined.
    JsValue object(ctx, group.object);
    if (!object.is_exception()) Zv_JsAPI_DefineValue(prototype.get(), group.id, object.get(), false);
  }
}

JSValue Zv_JsApi_Messaging_Get(uint32_t) {
  MessagingState* messaging = messaging_state();
  if (!ZV_PORT_ASSERT(messaging != nullptr)) return JS_UNDEFINED;
  if (JS_IsUndefined(messaging->module)) {
    // The session is opened when a script first asks for the module, not in Init. A failure brings
    // a warning, and the script still gets its module, with a socket that can open on a later
    // notice.
    if (!Zv_Bramoport_Comm_OpenSession()) {
      const uint8_t none = 0;
      (void)Zv_Bramoport_WriteAnnotation(4, 1, &none, 0);
      Zv_JsAPI_ConsoleLine(kzv_js_console_warn, "Failed to create a messaging session");
    }
    JSValue made = Zv_JsAPI_ConstructHidden(magic("MessagingModule"), nullptr, 0);
    // Nothing is stored on failure, so the next request tries again from the start.
    if (JS_IsException(made)) return made;
    messaging->module = made;
  }
  // The caller gets a reference of its own; the state keeps one until Deinit.
  return JS_DupValue(context(), messaging->module);
}

void Zv_JsApi_Messaging_Deinit(uint32_t) {
  if (MessagingState* messaging = messaging_state(); messaging != nullptr) {
    // What the state holds must go before the slot does, because the slot's memory is the only
    // record of it. No close event is fired for the dropped messages.
    free_queue(*messaging);
    free_event_shapes(*messaging);
    Zv_JsSmo_KeyTable_Clear(&messaging->keys);
    JS_FreeValue(context(), messaging->module);
    messaging->module = JS_UNDEFINED;
  }
  Zv_JsAPI_Slot_Free(kzv_js_slot_messaging);
}

void Zv_JsApi_Messaging_OnDataSent() {
  MessagingState* messaging = messaging_state();
  if (messaging == nullptr) return;
  messaging->notice_pending = 0;
  decrease_check(*messaging);
}

void Zvapp_Calyx_HandleAppCommMsg(uint16_t subtype, const void* payload) {
  // Zeroed so that a missing payload has a defined meaning: a packet then has handle 0 and is
  // refused, and a state change reads as state 0 with reason 0, a clean close.
  uint32_t words[4] = {};
  // Copied rather than cast, so the payload needs no alignment, but it must hold at least 16 bytes
  // whatever the subtype.
  if (payload != nullptr) std::memcpy(words, payload, sizeof words);
  switch (subtype) {
    case kzv_appcomm_message:
      process_packet(words);
      break;
    case kzv_appcomm_send_again:
      flush();
      break;
    case kzv_appcomm_state_changed:
      session_notice(words);
      break;
    default:
      Zv_DebugLog_Print(kzv_log_error, "submsg: %d, not supported by calyx app.", subtype);
      break;
  }
}
