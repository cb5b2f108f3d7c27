/*
 * Answers the front end's JSON-RPC requests by turning their fields into calls on the functions
 * held in request.services. dispatch_request finds the method in a fixed table; its handler reads
 * the fields as text, converts and checks them, and calls the service function, first making sure
 * that it is not null. A handler either sends the reply through the session itself and returns 0,
 * or sends nothing and returns a JSON-RPC code for the session to answer with. Keeping to one of
 * the two is what gives a request a single reply. Nothing is remembered here between requests.
 */
#include "host/simcontrol/sim_control_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec/json_reader.h"
#include "base/codec/json_rpc_session.h"
#include "base/sys/debug_log.h"
#include "base/util/base64.h"
#include "base/util/text_util.h"
#include "base/vos/time.h"
#include "host/simcontrol/sim_control.h"
#include "host/sdl/sdl_display.h"
#include "host/simcontrol/sim_control_params.h"
#include "host/ws/websocket.h"

namespace zv::simcontrol {

namespace {

// A field's text and the code it stands for.
template <typename Code>
struct NamedCode {
  std::string_view name;
  Code code;
};

// Compares the entries in turn, exactly and with case, so "Up" finds nothing. An unknown name
// gives nullopt rather than a default code, because 0 is a real code in these tables: the button
// "up" is 0.
template <typename Code, size_t N>
std::optional<Code> code_for(const std::array<NamedCode<Code>, N>& table, std::string_view name) {
  for (const NamedCode<Code>& entry : table) {
    if (entry.name == name) return entry.code;
  }
  return std::nullopt;
}

constexpr std::array<NamedCode<ZvTouchKind>, 3> touch_states{{
    {"up", kzv_touch_kind_up},
    {"down", kzv_touch_kind_down},
    {"move", kzv_touch_kind_move},
}};

// The largest file "appcomm.file" hands an app (the copier holds the same bound).
constexpr uint64_t max_appcomm_file = 10 * 1024 * 1024;

// The button driver's numbers.
constexpr std::array<NamedCode<uint32_t>, 3> buttons{{{"up", 0}, {"back", 1}, {"down", 2}}};

// Zero is the one state that counts as unplugged: handle_power_update passes code != 0 along with
// the code, so "connected" (1) and "charging" (2) both pass true.
constexpr std::array<NamedCode<uint32_t>, 3> charger_states{{
    {"disconnected", 0},
    {"connected", 1},
    {"charging", 2},
}};

// The messaging link's session state and error, as the status request sets them.
struct MessagingLink {
  uint32_t state;
  uint32_t error;
};
constexpr MessagingLink messaging_open{2, 0};
// Both ways of closing set error 1 and differ in the state: 3 for "connectionLost", 0 for
// "peerInitiated". Neither may equal messaging_open.state, since handle_messaging_message
// recognises an open link by that number alone.
constexpr std::array<NamedCode<MessagingLink>, 2> messaging_close_errors{{
    {"connectionLost", {3, 1}},
    {"peerInitiated", {0, 1}},
}};

// A compile-time bound only: initialize_result() asserts that its text is shorter than this, which
// leaves room for a closing NUL.
constexpr uint32_t initialize_buffer_size = 512;
constexpr uint32_t apps_status_buffer_size = 10496;
constexpr uint32_t status_buffer_size = 128;

// ---- Answers -------------------------------------------------------------------------------

int32_t answer(Request& request, const char* result = nullptr) {
  (void)Zvutil_JsonRpc_SendResult(request.session, request.id, result);
  // The result of the send is dropped on purpose: 0 means that the reply has been dealt with, so
  // the session does not add a second one.
  return 0;
}

// Sends the error with its message and still returns 0, so a handler can end with "return
// refuse(...)". Returning the code itself instead would make the session answer as well.
int32_t refuse(Request& request, int32_t code, const char* message) {
  (void)Zvutil_JsonRpc_SendError(request.session, request.id, code, message, nullptr);
  return 0;
}

int32_t bad_params(Request& request, const char* message) {
  return refuse(request, kzv_jsonrpc_invalid_params, message);
}

int32_t not_available(Request& request) {
  return refuse(request, kzv_jsonrpc_internal_error, not_available_text);
}

// Runs a service call whose failure is an internal error.
int32_t answer_status(Request& request, ZvStatus status) {
  // Success is answered here, while a failure sends nothing and hands the code back. The service
  // call has already run by now, as it is evaluated for the status argument.
  return status == kzv_ok ? answer(request) : kzv_jsonrpc_internal_error;
}

// ---- App reference -------------------------------------------------------------------------

struct AppCheck {
  // Has a meaning only when ok is false. It is 0 when check_app has already sent the refusal, so a
  // 0 here does not say that the check passed; handlers must test ok.
  int32_t answered_code;  // what the handler returns when the check failed
  uint32_t local_id;
  bool ok;
};

AppCheck failed(int32_t code) { return {code, 0, false}; }

// Resolves the request's "app" object to the local id of an installed app, and insists that the
// build the front end means is the installed one. A bad field is refused on the spot and comes
// back as code 0 with ok false; a failing build lookup comes back as an internal error that is
// still to be answered.
AppCheck check_app(Request& request) {
  // The nested object is taken out as text and searched again for its own fields, so 128 bounds
  // the whole object. With a 36-character uuid and a 16-digit build ID, and no spaces, it is 76
  // characters long.
  const auto app = read_field(request.params, "app", 128);
  if (!app) return failed(bad_params(request, "App field missing or too long"));
  const auto uuid_text = read_field(app->c_str(), "uuid", 64);
  if (!uuid_text) return failed(bad_params(request, "App uuid field missing or too long"));
  const auto uuid = parse_uuid(*uuid_text);
  if (!uuid) return failed(bad_params(request, "App uuid field invalid"));
  const Services& hooks = request.services;
  // Both lookups are required before either is called, so a half-filled table gives the
  // not-available refusal instead of a partial check.
  if (hooks.app_local_id == nullptr || hooks.app_build_id == nullptr) {
    return failed(not_available(request));
  }
  uint32_t local_id = 0;
  if (hooks.app_local_id(*uuid, &local_id) != kzv_ok) {
    return failed(bad_params(request, "Request to control app not installed in simulator"));
  }
  const auto build_text = read_field(app->c_str(), "buildID", 32);
  if (!build_text) return failed(bad_params(request, "App buildID missing or too long"));
  const auto build_id = parse_hex64(*build_text);
  if (!build_id) return failed(bad_params(request, "App buildID invalid"));
  uint64_t installed = 0;
  if (hooks.app_build_id(local_id, &installed) != kzv_ok) return failed(kzv_jsonrpc_internal_error);
  // Compared as numbers, not as text, so the way the hexadecimal digits are written does not
  // matter.
  if (installed != *build_id) {
    return failed(bad_params(
        request, "Request to control app with build ID different than installed version"));
  }
  return {0, local_id, true};
}

// ---- Handlers ------------------------------------------------------------------------------

void send_status_notification(Request& request, ZvStatus (*build)(char*, uint32_t),
                              const char* method) {
  // These notifications are extras after "initialize": a missing or failing status function just
  // means that none is sent, and the request still counts as answered.
  if (build == nullptr) return;
  char params[status_buffer_size] = {};
  if (build(params, sizeof params) == kzv_ok) {
    (void)Zvutil_JsonRpc_SendNotification(request.session, method, params);
  }
}

int32_t handle_initialize(Request& request) {
  // Only the presence of params is checked; their content is not read.
  if (request.params == nullptr) return kzv_jsonrpc_invalid_params;
  Zv_SimControl_SetFrameState(kzv_simcontrol_frames_streamed);
  // A still screen brings no frame of itself: the new front end is sent the current one.
  Zv_ServiceSdl_RequestRepaint();
  // The result is a string_view, which promises no closing NUL, while answer() takes a C string;
  // the copy supplies the NUL.
  const std::string result(initialize_result());
  (void)answer(request, result.c_str());
  // Sent after the answer, so the front end has its "initialize" result before the first
  // notification from this handler.
  send_status_notification(request, request.services.devbridge_status, "devbridge.status");
  send_status_notification(request, request.services.display_status, "display.status");
  return 0;
}

// Both fields are optional and only those present are applied. They are set before the connect
// call, so that the connection is made with them.
int32_t handle_devbridge_connect(Request& request) {
  const Services& hooks = request.services;
  const auto authorization = read_field(request.params, "authorization", 1024);
  // The value becomes a header line of the relay handshake: CR LF would add headers.
  if (authorization && util::has_control_characters(*authorization)) {
    return bad_params(request, "authorization field invalid");
  }
  const auto uri = read_field(request.params, "uri", 256);
  if (uri) {
    if (hooks.devbridge_set_url == nullptr) return not_available(request);
    if (hooks.devbridge_set_url(uri->c_str()) != kzv_ok) return kzv_jsonrpc_internal_error;
  }
  if (authorization && Zv_WebSocket_SetAuthorization(authorization->c_str()) != kzv_ok) {
    return kzv_jsonrpc_internal_error;
  }
  if (hooks.devbridge_get_state == nullptr || hooks.devbridge_connect == nullptr) {
    return not_available(request);
  }
  int32_t state = 0;
  if (hooks.devbridge_get_state(&state) != kzv_ok) return kzv_jsonrpc_internal_error;
  // Any state above 0 refuses a second connect with a message of its own; 0 and negative states go
  // on to connect.
  if (state > 0) {
    return refuse(request, kStateRefused,
                  "Developer bridge already connecting - can't connect again");
  }
  // Three outcomes are told apart: 0 is success, 1 is reported as invalid parameters, and any
  // other value as an internal error.
  const int32_t result = hooks.devbridge_connect();
  if (result == 0) return answer(request);
  return result == 1 ? kzv_jsonrpc_invalid_params : kzv_jsonrpc_internal_error;
}

int32_t handle_input_touch(Request& request) {
  const auto state = read_field(request.params, "state", 16);
  if (!state) return bad_params(request, "State field missing or too long");
  const std::optional<ZvTouchKind> kind = code_for(touch_states, *state);
  if (!kind) return kzv_jsonrpc_internal_error;
  const auto location = read_field(request.params, "location", 32);
  if (!location) return bad_params(request, "Location field missing or too long");
  const auto x_text = read_field(location->c_str(), "x", 16);
  if (!x_text) return bad_params(request, "Location x field missing or too long");
  const auto y_text = read_field(location->c_str(), "y", 16);
  if (!y_text) return bad_params(request, "Location y field missing or too long");
  // The coordinates arrive as text and are parsed with the limits of a 16-bit integer, so the
  // later casts to int32_t lose nothing. Both are parsed before the touch is injected: a bad y
  // never leaves a touch with only x applied.
  const auto x = parse_leading_integer(*x_text, INT16_MIN, INT16_MAX);
  if (!x) return bad_params(request, "Location x field not a valid number");
  const auto y = parse_leading_integer(*y_text, INT16_MIN, INT16_MAX);
  if (!y) return bad_params(request, "Location y field not a valid number");
  if (request.services.inject_touch == nullptr) return not_available(request);
  return answer_status(request, request.services.inject_touch(*kind, static_cast<int32_t>(*x),
                                                        static_cast<int32_t>(*y),
                                                        Zv_Vos_TimeGetMs()));
}

int32_t handle_input_button(Request& request) {
  const auto button_text = read_field(request.params, "button", 16);
  if (!button_text) return bad_params(request, "Button field missing or too long");
  const std::optional<uint32_t> button = code_for(buttons, *button_text);
  if (!button) return bad_params(request, "Invalid button identifier");
  // The limit of 6 is the length of "false" plus one. The value is compared as text below, so
  // nothing but the exact words true and false gets through, and a 1 or a 0 is refused.
  const auto pressed = read_field(request.params, "pressed", 6);
  if (!pressed) return bad_params(request, "Pressed field missing or too long");
  if (*pressed != "true" && *pressed != "false") {
    return bad_params(request, "Invalid pressed state");
  }
  if (request.services.inject_button == nullptr) return not_available(request);
  return answer_status(request, request.services.inject_button(*button, *pressed == "true"));
}

int32_t handle_app_start(Request& request) {
  const AppCheck app = check_app(request);
  // When the check failed, its code is passed on unchanged: 0 if the refusal has been sent, else
  // the error for the session to send.
  if (!app.ok) return app.answered_code;
  if (request.services.app_start == nullptr) return not_available(request);
  return answer_status(request, request.services.app_start(app.local_id));
}

int32_t handle_app_stop(Request& request) {
  const AppCheck app = check_app(request);
  if (!app.ok) return app.answered_code;
  if (request.services.app_stop == nullptr) return not_available(request);
  const ZvStatus status = request.services.app_stop(app.local_id);
  // An app that is installed but not running is a matter of state, not a failure of the service,
  // so it gets kStateRefused and its own message before answer_status would turn it into an
  // internal error.
  if (status == kzv_not_found) {
    return refuse(request, kStateRefused, "Request to stop app not currently running");
  }
  return answer_status(request, status);
}

int32_t handle_app_uninstall(Request& request) {
  const AppCheck app = check_app(request);
  if (!app.ok) return app.answered_code;
  if (request.services.app_uninstall == nullptr) return not_available(request);
  return answer_status(request, request.services.app_uninstall(app.local_id));
}

int32_t handle_apps_status(Request& request) {
  if (request.services.apps_status == nullptr) return not_available(request);
  // More than 10 KB, so it is taken from the heap rather than from the thread's stack. The service
  // writes the result as JSON text, which is sent as it stands.
  std::vector<char> buffer(apps_status_buffer_size, '\0');
  if (request.services.apps_status(buffer.data(), apps_status_buffer_size) != kzv_ok) {
    return kzv_jsonrpc_internal_error;
  }
  return answer(request, buffer.data());
}

int32_t handle_display_update(Request& request) {
  const auto on = read_field(request.params, "on", 6);
  if (!on) return bad_params(request, "on field missing or too long");
  if (*on != "true" && *on != "false") {
    return bad_params(request, "on field must be true or false");
  }
  if (request.services.display_enable == nullptr) return not_available(request);
  return answer_status(request, request.services.display_enable(*on == "true"));
}

int32_t handle_power_update(Request& request) {
  const auto level_text = read_field(request.params, "chargeLevel", 16);
  if (!level_text) return bad_params(request, "chargeLevel field missing or too long");
  const auto state_text = read_field(request.params, "chargerState", 16);
  if (!state_text) return bad_params(request, "chargerState field missing or too long");
  const auto level = parse_decimal(*level_text);
  if (!level) return bad_params(request, "chargeLevel field not a valid number");
  // The level becomes a percentage that the battery takes up to 100: a level above 1 is the
  // front end's error, refused before anything is set.
  if (!(*level >= 0.0 && *level <= 1.0)) {
    // The range test is written as a negation so that a NaN, for which both comparisons are false,
    // ends here as well.
    return bad_params(request, "chargeLevel must be in [0, 1]");
  }
  const std::optional<uint32_t> state = code_for(charger_states, *state_text);
  if (!state) return bad_params(request, "chargerState field not a valid state");
  const Services& hooks = request.services;
  if (hooks.charger_set_state == nullptr || hooks.battery_set_level == nullptr) {
    return not_available(request);
  }
  // The charger is set first, and if that fails the battery level is left alone. All fields and
  // both functions were checked before this point, so a bad request changes neither.
  if (hooks.charger_set_state(*state, *state != 0) != kzv_ok) return kzv_jsonrpc_internal_error;
  // The cast cuts off the fraction: 0.755 gives 75.5 and is set as 75, while 1.0 gives 100.
  return answer_status(request, hooks.battery_set_level(static_cast<uint16_t>(*level * 100.0)));
}

int32_t handle_appcomm_file(Request& request) {
  const AppCheck app = check_app(request);
  if (!app.ok) return app.answered_code;
  const auto filename = read_name_field(request.params, "filename", 65);
  if (!filename) return bad_params(request, "Name field missing or too long");
  // The name becomes part of a device path: it must stay inside the transfer folder.
  if (filename->find_first_of("/\\") != std::string::npos || *filename == "." ||
      *filename == ".." || filename->empty()) {
    return bad_params(request, "Name field invalid");
  }
  const auto path = read_name_field(request.params, "path", 256);
  if (!path) return bad_params(request, "Path field missing or too long");
  // Opened without blocking and judged on the open descriptor: a FIFO would stall this thread
  // for good and a device never ends.
  const int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return bad_params(request, "Could not access provided path");
  struct stat info{};
  // S_ISREG is read only if fstat succeeded. The result is kept in a variable because the
  // descriptor is closed before the answer is chosen, which leaves one close for all outcomes.
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (!regular) return bad_params(request, "Provided path is not a regular file");
  // A file of exactly 10485760 bytes still passes; one byte more is refused. The cast is harmless
  // because a regular file has no negative size.
  if (static_cast<uint64_t>(info.st_size) > max_appcomm_file) {
    return bad_params(request, "Provided file is too large");
  }
  if (request.services.appcomm_file == nullptr) return not_available(request);
  return answer_status(request,
                       request.services.appcomm_file(app.local_id, filename->c_str(), path->c_str()));
}

int32_t handle_messaging_status(Request& request) {
  const auto status = read_field(request.params, "status", 16);
  if (!status) return bad_params(request, "Status field missing or too long");
  // "open" needs no error field and keeps this starting value. For "closed" the error field is
  // required, since it selects the state as well as the error.
  MessagingLink link = messaging_open;
  if (*status == "closed") {
    const auto error_text = read_field(request.params, "error", 16);
    if (!error_text) return bad_params(request, "Error field missing or too long");
    const std::optional<MessagingLink> closed = code_for(messaging_close_errors, *error_text);
    if (!closed) return bad_params(request, "Error field not valid");
    link = *closed;
  } else if (*status != "open") {
    return bad_params(request, "Status field must be 'open' or 'closed'");
  }
  if (request.services.appcomm_set_session_state == nullptr) return not_available(request);
  return answer_status(request, request.services.appcomm_set_session_state(link.state, link.error));
}

int32_t handle_messaging_message(Request& request) {
  if (request.services.appcomm_get_session_state == nullptr ||
      request.services.appcomm_deliver == nullptr) {
    return not_available(request);
  }
  uint32_t state = 0;
  if (request.services.appcomm_get_session_state(&state) != kzv_ok) return kzv_jsonrpc_internal_error;
  // Checked before the payload is read, so a closed link costs no decoding of what may be a long
  // message.
  if (state != messaging_open.state) {
    return refuse(request, kStateRefused, "Request to send message when transport not open");
  }
  // A field cannot be longer than the params that contain it, so this limit never cuts a payload,
  // and the only failure left to report is a missing one.
  auto payload = read_field(request.params, "payload", request.params_length + 1);
  if (!payload) return bad_params(request, "Payload field missing");
  // The decoded bytes overwrite the text from its start, so only the first length bytes are the
  // message; what follows is left-over text. "AAEC", for example, becomes the three bytes 0, 1 and
  // 2.
  const size_t length = Zvutil_Base64_DecodeInPlace(payload->data(), payload->size());
  // Text that is not base64 decodes to nothing: refuse it rather than deliver an empty
  // message the front end never meant to send.
  if (length == 0 && !payload->empty()) {
    return bad_params(request, "Payload field not valid base64");
  }
  return answer_status(request,
                       request.services.appcomm_deliver(reinterpret_cast<const uint8_t*>(payload->data()),
                                                  static_cast<uint32_t>(length)));
}

// Requests handled whole by a later service.
template <MethodHandler Services::*hook>
int32_t handle_by_service(Request& request) {
  // The hook is a template argument, so each table row gets its own plain function that fits
  // MethodHandler. The service's return value is passed on and must follow the same rule: 0 if
  // answered, else a code.
  const MethodHandler handler = request.services.*hook;
  return handler != nullptr ? handler(request) : not_available(request);
}

struct Method {
  std::string_view name;
  MethodHandler handler;
};

// The size must match the number of rows. A larger one would compile and add a row with an empty
// name and a null handler, which a request with an empty method name would then match and call.
constexpr std::array<Method, 18> methods{{
    {"initialize", handle_initialize},
    {"devbridge.connect", handle_devbridge_connect},
    {"input.touch", handle_input_touch},
    {"input.button", handle_input_button},
    {"app.start", handle_app_start},
    {"app.stop", handle_app_stop},
    {"app.uninstall", handle_app_uninstall},
    {"apps.status", handle_apps_status},
    {"useractivity.update", handle_by_service<&Services::useractivity_update>},
    {"primarygoal.update", handle_by_service<&Services::primarygoal_update>},
    {"userprofile.update", handle_by_service<&Services::userprofile_update>},
    {"usersettings.update", handle_by_service<&Services::usersettings_update>},
    {"display.update", handle_display_update},
    {"power.update", handle_power_update},
    {"appcomm.file", handle_appcomm_file},
    {"appcomm.messaging.status", handle_messaging_status},
    {"appcomm.messaging.message", handle_messaging_message},
    {"sensor.update", handle_by_service<&Services::sensor_update>},
}};

}  // namespace

std::string_view initialize_result() {
  static constexpr std::string_view text =
      R"({"displayDimensions":{"w":348,"h":250},"capabilities":{"protocol":{"maxMessageSize":524288},)"
      R"("display":{"imageFormat":"ARGB8888","variableBrightness":true,"onOff":true},)"
      R"("gps":true,"barometer":true,"accelerometer":true,"gyroscope":true,"orientation":true,)"
      R"("hrm":true,"bodypresence":true}})";
  // Fails the build, not a running session, when the text outgrows its bound.
  static_assert(text.size() < initialize_buffer_size);
  return text;
}

int32_t dispatch_request(Request& request, std::string_view method) {
  for (const Method& entry : methods) {
    if (entry.name == method) return entry.handler(request);
  }
  // The strings made for the log live until the call returns, so their c_str() pointers stay
  // valid. The method is a view that may hold a NUL, so it is not handed to %s directly.
  Zv_DebugLog_Print(kzv_log_debug, "Unknown request method: %s %s",
                    zv::util::loggable_text(method).c_str(),
                    loggable_params(request.params).c_str());
  return kzv_jsonrpc_method_not_found;
}

}  // namespace zv::simcontrol
