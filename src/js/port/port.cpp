/*
 * Carries out the port's calls for the one running app: its record and memory, permissions,
 * backing timer, console output and fatal end. init must come first, since it makes the record and
 * marks the calling thread as the app's; without a record, calls that need one mostly answer null,
 * zero or false. Messages to the app go through the queue that the framework gives for the
 * record's app context. A failed timer call or assertion goes to assertion_failed and from there
 * to app_fatal, which reports once and returns. The C functions at the end forward to the Port
 * that Port::the() gives.
 */
#include "js/port/port.h"
#include "js/port/bramoport_comm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "appmgr/devbridge/developer_bridge.h"
#include "appmgr/filexfer/app_file_transfer.h"
#include "appmgr/registry/app_registry_api.h"
#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "base/vos/time.h"
#include "js/support/text_cut.h"

namespace zv::js {

namespace {

constexpr const char* port_source = "zv_libs/bramojs/src/port/kelto/zv_bramoport";
constexpr const char* timer_source = "zv_libs/bramojs/src/port/kelto/zv_bramoport_timer";

// The console line on standard output.
constexpr size_t console_line_bytes = 127;
// What the bridge takes of a text.
constexpr size_t bridge_text_bytes = 255;

// The named permission that each JavaScript permission id tests.
constexpr uint32_t named_permissions[] = {2, 1, 3, 4, 5, 6, 8, 9, 10, 11};

// The annotation log goes nowhere in this system: it opens no handle (the port says so once,
// at its start) and a write keeps nothing and succeeds, whatever the handle.
int32_t annotation_log_open() { return 0; }
ZvStatus annotation_log_write(int32_t, uint8_t, uint16_t, const void*, int8_t) { return kzv_ok; }
void annotation_log_close(int32_t) {}

// Levels 0 and 1 share kind 0 with every unlisted level. The level 3 that assertion_failed passes
// on therefore reaches the bridge as kind 2.
int32_t bridge_kind_for_level(int32_t level) {
  switch (level) {
    case 2:
      return 1;
    case 3:
      return 2;
    case 4:
      return 3;
    default:
      return 0;
  }
}

// A copy of a text that the bridge takes whole: at most 255 bytes, whole characters.
class BridgeText {
 public:
  // A null text stays null through get(), while an empty one becomes an empty string. Of 300 ASCII
  // bytes 255 are kept; if a two-byte character would straddle that limit, it is dropped whole and
  // 254 remain.
  explicit BridgeText(const char* text) {
    if (text == nullptr) return;
    const std::string_view view(text);
    const size_t length = utf8_prefix_length(view, bridge_text_bytes);
    std::memcpy(m_text, text, length);
    m_text[length] = '\0';
    m_present = true;
  }
  // The pointer leads into this object, so the object must outlive the bridge call that carries
  // it.
  const char* get() const { return m_present ? m_text : nullptr; }

 private:
  char m_text[bridge_text_bytes + 1] = {};
  bool m_present = false;
};

}  // namespace

// Works in place and never lengthens the line. With a limit of 127, a line of 200 ASCII bytes
// ending in "\r\n" keeps 125 bytes of body, and the line end moves down behind them. The limit
// must be at least the length of the line end, or the subtraction below would wrap.
void cut_console_line(char* line, size_t max_bytes) {
  const size_t length = std::strlen(line);
  if (length <= max_bytes) return;
  size_t ending = 0;
  if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
    ending = 2;
  } else if (line[length - 1] == '\n') {
    ending = 1;
  }
  char end[3] = {};
  // The line end is set aside first because its old and new places can overlap: in a line of 128
  // bytes it moves down by just one.
  std::memcpy(end, line + length - ending, ending);
  const size_t body =
      utf8_prefix_length(std::string_view(line, length - ending), max_bytes - ending);
  // The extra byte is the terminator, which the zero-filled array supplies.
  std::memcpy(line + body, end, ending + 1);
}

// Record -------------------------------------------------------------------------------------

int32_t Port::init(const ZvBramoportInitParams& params) {
  if (params.allocate == nullptr || params.release == nullptr) {
    ZV_Assert_Fatal(port_source, __LINE__, "Zv_Bramoport_Init", nullptr, 0);
  }
  // The extra pointers lie in the same block, right behind the record, so one release frees both.
  // Three extras add 24 bytes where a pointer takes 8.
  const size_t size = sizeof(ZvBramoportContext) + params.extra_count * sizeof(void*);
  auto* record = static_cast<ZvBramoportContext*>(params.allocate(params.user_data, size));
  if (record == nullptr) ZV_Assert_Fatal(port_source, __LINE__, "Zv_Bramoport_Init", nullptr, 0);
  // The zeros matter: a timer or companion session handle of 0 means there is none, and the extras
  // start as null.
  std::memset(record, 0, size);
  record->app_context = params.app_context;
  record->user_data = params.user_data;
  record->allocate = params.allocate;
  record->release = params.release;
  record->extra_count = params.extra_count;
  record->annotation_log = annotation_log_open();
  if (record->annotation_log <= 0) {
    Zv_DebugLog_Print(kzv_log_error, "Error opening annotation log");
  }
  // Must be set before app_queue() is called below, which answers 0 while there is no record.
  m_record = record;
  m_app_thread = pthread_self();
  m_fatal.store(false);
  m_stop.store(false);
  // A failed registration is logged and returned, but the record stays installed, so deinit is
  // still needed to free it.
  const int32_t status = Zvpub_AppFileTransfer_RegisterQueue(app_queue());
  if (status != 0) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to register for AppFileTransfer Events [%d]", status);
  }
  return status;
}

// Safe to repeat, as a second call finds no record. The queue lookup and the closing of the
// session both read the record, so they have to run before the pointer is cleared.
void Port::deinit() {
  if (m_record == nullptr) return;
  annotation_log_close(m_record->annotation_log);
  m_record->annotation_log = 0;
  const int32_t queue = app_queue();
  if (queue > 0) {
    const int32_t status = Zvpub_AppFileTransfer_UnregisterQueue(queue);
    if (status != 0) {
      Zv_DebugLog_Print(kzv_log_debug, "Failed to unregister from AppFileTransfer [%d]", status);
    }
  }
  // The companion link holds one session at a time: the app's ends with the app.
  Zv_Bramoport_Comm_CloseSession();
  // The member is cleared before the memory goes back, so that no call made during the release can
  // reach the record through the port.
  ZvBramoportContext* record = m_record;
  m_record = nullptr;
  // The record came from the allocator in the init parameters, so it goes back there directly and
  // not through release(), which may use the block source.
  record->release(record->user_data, record);
  m_app_thread = pthread_t{};
}

// Needs a record, which it does not check; extra and set_extra do so before they call it.
void** Port::extras() {
  return reinterpret_cast<void**>(reinterpret_cast<char*>(m_record) + sizeof(ZvBramoportContext));
}

// Null can mean no record, an index out of range or a slot that holds null. With an extra_count of
// 2, the indexes 0 and 1 are valid.
void* Port::extra(uint8_t index) {
  if (m_record == nullptr) return nullptr;
  if (index >= m_record->extra_count) {
    Zv_DebugLog_Print(kzv_log_error,
                      "Failed to get extra field: index %d is out of bounds. Extra fields count: %d",
                      index, m_record->extra_count);
    return nullptr;
  }
  return extras()[index];
}

// Only the pointer is stored. deinit frees the slots but not what they point to, so the value
// stays the caller's to free.
bool Port::set_extra(uint8_t index, void* value) {
  if (m_record == nullptr) return false;
  if (index >= m_record->extra_count) {
    Zv_DebugLog_Print(kzv_log_error,
                      "Failed to set extra field: index %d is out of bounds. Extra fields count: %d.",
                      index, m_record->extra_count);
    return false;
  }
  extras()[index] = value;
  return true;
}

// Even with a block source set, nothing is allocated without a record.
void* Port::allocate(size_t size) {
  if (m_record == nullptr) return nullptr;
  if (m_blocks.allocate != nullptr) return m_blocks.allocate(m_blocks.user, size);
  return m_record->allocate(m_record->user_data, size);
}

// Blocks have to be released before deinit, because without a record this returns without freeing
// anything. The source is chosen anew here, so it must be the one that was in force when the block
// was allocated.
void Port::release(void* block) {
  if (m_record == nullptr || block == nullptr) return;
  if (m_blocks.release != nullptr) {
    m_blocks.release(m_blocks.user, block);
    return;
  }
  m_record->release(m_record->user_data, block);
}

// The position in the table is the JavaScript id: 0 gives 2, 6 gives 8 and 9 gives 11, while 10
// lies past the end and gives 0.
uint32_t named_permission_for(uint32_t js_permission) {
  return js_permission < std::size(named_permissions) ? named_permissions[js_permission] : 0;
}

bool Port::has_permission(uint32_t js_permission) {
  const uint32_t named = named_permission_for(js_permission);
  // An id without a named permission is refused here, without asking the app manager.
  return named != 0 && Zvsys_Appmgr_CurrentAppHasPermission(named);
}

int32_t Port::app_queue() {
  if (m_record == nullptr || m_record->app_context == nullptr || m_framework == nullptr) return 0;
  return m_framework->app_queue(m_record->app_context);
}

// Backing timer ------------------------------------------------------------------------------

void Port::timer_create() {
  if (m_record == nullptr) return;
  const ZvStatus status = Zv_Vos_TimerCreate(&m_record->js_backing_timer, app_queue(),
                                             kzv_msg_js_timer);
  if (status != kzv_ok) {
    // A zero handle makes a later timer_stop skip the timer that was never made.
    m_record->js_backing_timer = 0;
    assertion_failed(timer_source, __LINE__);
  }
}

void Port::timer_start(uint32_t timeout_ms) {
  if (m_record == nullptr) return;
  if (Zv_Vos_TimerEnableRelNow(m_record->js_backing_timer, timeout_ms) != kzv_ok) {
    assertion_failed(timer_source, __LINE__);
  }
}

// This deletes the timer rather than pausing it, so timer_create is needed again before the next
// timer_start.
void Port::timer_stop() {
  if (m_record == nullptr || m_record->js_backing_timer == 0) return;
  const ZvStatus status = Zv_Vos_TimerDelete(m_record->js_backing_timer);
  // Cleared before the status is looked at, so that a handle whose deletion failed is not deleted
  // a second time.
  m_record->js_backing_timer = 0;
  if (status != kzv_ok) assertion_failed(timer_source, __LINE__);
}

// Notices ------------------------------------------------------------------------------------

ZvStatus Port::write_annotation(uint8_t type, uint16_t subtype, const void* record,
                                int8_t length) {
  const int32_t handle = m_record != nullptr ? m_record->annotation_log : 0;
  const ZvStatus status = annotation_log_write(handle, type, subtype, record, length);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Error %d writing annotation with type: %d", status, type);
  }
  return status;
}

ZvStatus Port::send_eval_result(bool success, const char* result, char* request_id) {
  const ZvStatus status = m_bridge.eval_result(success, result, request_id);
  if (status != kzv_ok) Zv_DebugLog_Print(kzv_log_error, "Failed to send eval result: %d", status);
  return status;
}

// Answers 0 when the launcher took the request, and 4 both when it did not and when there is no
// framework.
int32_t Port::notify_alive() {
  if (m_framework == nullptr) return 4;
  const ZvStatus status = m_framework->launcher_request(LauncherRequest::StillAlive,
                                                        Zv_Vos_ProcessGetCurrentId(), 0);
  return status == kzv_ok ? 0 : 4;
}

// False means that no message was posted, either because the app has no queue or because the send
// failed; only the second is logged.
bool Port::emit_promise_event() {
  const int32_t queue = app_queue();
  if (queue <= 0) return false;
  const ZvStatus status = Zv_Vos_MsgQueueSend(queue, kzv_msg_js_promise_jobs, 0, 0, nullptr, 0);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to emit promise event: status=%d", status);
    return false;
  }
  return true;
}

// Console ------------------------------------------------------------------------------------

void Port::console_message(int32_t level, const char* name, uint32_t line, uint32_t column,
                           bool newline, const char* text) {
  std::string formatted;
  {
    char position[64];
    std::snprintf(position, sizeof position, ":%u:%u> ", line + 1, column + 1);
    formatted.append(name != nullptr ? name : "(null)");
    formatted.append(position);
    formatted.append(text != nullptr ? text : "(null)");
    if (newline) formatted.append("\r\n");
  }
  // The string object keeps its old size; only the terminator moves, so the result has to be read
  // through c_str().
  cut_console_line(formatted.data(), console_line_bytes);
  Zv_DebugLog_RawPrint(formatted.c_str());

  // The bridge gets its own cut of the bare text, without position or line end, so it can carry
  // more of a long message than the printed line does.
  const BridgeText bridge_text(text);
  const ZvDevBridgeConsoleMessage message{0,
                                          name,
                                          static_cast<int32_t>(line),
                                          static_cast<int32_t>(column),
                                          bridge_kind_for_level(level),
                                          bridge_text.get()};
  // The bridge refuses it unless the developer tools initialized it.
  (void)m_bridge.console_message(message);
}

void Port::console_trace(int32_t kind, const ZvBramoportBacktrace* backtrace, bool newline,
                         const char* text) {
  // A null backtrace counts as no frames, which keeps every read of its arrays below from
  // happening.
  const uint32_t count = backtrace != nullptr ? backtrace->count : 0;
  const char* ending = newline ? "\r\n" : "";
  // A null text drops only this heading; the frames are still printed. The heading takes its
  // position from frame 0, which is then listed again among the frames.
  if (text != nullptr) {
    if (count > 0) {
      jerry_port_log(3, "%s:%u:%u> %s%s", backtrace->names[0], backtrace->lines[0] + 1,
                     backtrace->columns[0] + 1, text, ending);
    } else {
      jerry_port_log(3, "%s:%u:%u> %s%s", "(null)", 0u, 0u, text, ending);
    }
  }
  // Each frame is a log call of its own, so the length limit applies to each line and not to the
  // whole trace.
  for (uint32_t i = 0; i < count; ++i) {
    jerry_port_log(3, "  at %s:%u:%u\r\n", backtrace->names[i], backtrace->lines[i] + 1,
                   backtrace->columns[i] + 1);
  }
  // The bridge message takes signed numbers, still counted from zero. These vectors own the arrays
  // it points to and so must last until the call returns.
  std::vector<int32_t> lines(count);
  std::vector<int32_t> columns(count);
  for (uint32_t i = 0; i < count; ++i) {
    lines[i] = static_cast<int32_t>(backtrace->lines[i]);
    columns[i] = static_cast<int32_t>(backtrace->columns[i]);
  }
  const BridgeText bridge_text(text);
  // Kinds 1 and 2 pass through, and any other becomes 0.
  const ZvDevBridgeTraceMessage message{kind == 1 || kind == 2 ? kind : 0,
                                        bridge_text.get(),
                                        count,
                                        count > 0 ? backtrace->names : nullptr,
                                        lines.data(),
                                        columns.data()};
  (void)m_bridge.trace_message(message);
}

// End states ---------------------------------------------------------------------------------

bool Port::on_app_thread() const {
  // Without a record no thread is the app's, so an assertion that fails before init or after
  // deinit takes the process path.
  return m_record != nullptr && pthread_equal(pthread_self(), m_app_thread) != 0;
}

void Port::app_fatal(int32_t console_level, const char* cause) {
  // Sets the flag and reads its old value in one step. As this happens before any reporting, a
  // further failure during the report returns here instead of starting another.
  if (m_fatal.exchange(true)) return;
  // The empty name and zero position print as ":1:1> " before the cause.
  console_message(console_level, "", 0, 0, true, cause);
  if (m_framework != nullptr) {
    const ZvStatus status = m_framework->launcher_request(
        LauncherRequest::Close, Zv_Vos_ProcessGetCurrentId(), close_reason_fatal);
    if (status != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Failed to ask the launcher to close the app: %d", status);
    }
  }
}

void Port::assertion_failed(const char* file, int line) {
  if (!on_app_thread()) ZV_Assert_Fatal(file, line, "Zv_Bramoport_Assert", nullptr, 0);
  char cause[192];
  // A long path is cut so that the cause fits in 191 bytes and its terminator.
  std::snprintf(cause, sizeof cause, "Fatal assertion at %s:%d", file, line);
  app_fatal(3, cause);
}

}  // namespace zv::js

using zv::js::Port;

// The C entry points.

int32_t Zv_Bramoport_Init(const ZvBramoportInitParams* params) {
  if (params == nullptr) ZV_Assert_Fatal(zv::js::port_source, __LINE__, __func__, nullptr, 0);
  return Port::the().init(*params);
}

void Zv_Bramoport_Deinit() { Port::the().deinit(); }

ZvGuiAppContext* Zv_Bramoport_GetAppContext() {
  ZvBramoportContext* record = Port::the().record();
  return record != nullptr ? record->app_context : nullptr;
}

void* Zv_Bramoport_GetExtra(uint8_t index) { return Port::the().extra(index); }

bool Zv_Bramoport_SetExtra(uint8_t index, void* value) {
  return Port::the().set_extra(index, value);
}

void* Zv_Bramoport_Malloc(size_t size) { return Port::the().allocate(size); }

void Zv_Bramoport_Free(void* block) { Port::the().release(block); }

uint8_t Zv_Bramoport_IsClockFace() {
  ZvBramoportContext* record = Port::the().record();
  // The result has no value for a missing record, so calling this without one is an assertion and
  // not an answer.
  if (record == nullptr) ZV_Assert_Fatal(zv::js::port_source, __LINE__, __func__, nullptr, 0);
  return record->clock_face;
}

bool Zv_Bramoport_HasPermission(uint32_t js_permission) {
  return Port::the().has_permission(js_permission);
}

uint64_t Zv_Bramoport_GetTimeMs() {
  uint64_t now = 0;
  Zv_Vos_TimeGetEpochMs64(&now);
  return now;
}

// Counts from a clock that changes to the wall time do not move, so it suits measuring intervals.
// 2 s and 345,678,901 ns give 2345; the rest of a millisecond is dropped.
uint64_t Zv_Bramoport_GetMonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void Zv_Bramoport_JsTimerCreate() { Port::the().timer_create(); }
void Zv_Bramoport_JsTimerStart(uint32_t timeout_ms) { Port::the().timer_start(timeout_ms); }
void Zv_Bramoport_JsTimerStop() { Port::the().timer_stop(); }

ZvStatus Zv_Bramoport_WriteAnnotation(uint8_t type, uint16_t subtype, const void* record,
                                      int8_t length) {
  return Port::the().write_annotation(type, subtype, record, length);
}

ZvStatus Zv_Bramoport_SendEvalResult(uint8_t success, const char* result, char* request_id) {
  return Port::the().send_eval_result(success != 0, result, request_id);
}

int32_t Zv_Bramoport_NotifyAlive() { return Port::the().notify_alive(); }

bool Zv_Bramoport_EmitPromiseEvent() { return Port::the().emit_promise_event(); }

// On the app's thread a failed assertion comes back to the caller, which must test the result and
// leave by its own path.
bool Zv_Bramoport_Assert(bool condition, const char*, const char* file, int line) {
  if (!condition) Port::the().assertion_failed(file, line);
  return condition;
}

void Zv_Bramoport_Fatal(const char* file, int line) { Port::the().assertion_failed(file, line); }

// Goes to standard output alone; the bridge is not told.
void Zv_Bramoport_Console_WriteRaw(int32_t, const char* text) { Zv_DebugLog_RawPrint(text); }

void Zv_Bramoport_Console_Message(int32_t level, const char* name, uint32_t line,
                                  uint32_t column, bool newline, const char* text) {
  Port::the().console_message(level, name, line, column, newline, text);
}

void Zv_Bramoport_Console_Trace(int32_t kind, const ZvBramoportBacktrace* backtrace,
                                bool newline, const char* text) {
  Port::the().console_trace(kind, backtrace, newline, text);
}

void jerry_port_log(int32_t level, const char* format, ...) {
  // The engine's levels to the console's.
  int32_t console_level = 2;
  switch (level) {
    case 0:
      console_level = 4;
      break;
    case 1:
      console_level = 3;
      break;
    case 2:
      console_level = 1;
      break;
    case 3:
      console_level = 0;
      break;
    default:
      break;
  }
  // Formatted whole first, so that a cut keeps the line's end and whole characters.
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring the length uses up an argument list, so the first pass works on a copy and the
  // second on the original.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error or an empty result leaves an empty line, which the cut below passes
  // unchanged.
  std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The size given includes the terminator, which lands on the string's own closing null.
  if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, args);
  va_end(args);
  zv::js::cut_console_line(line.data(), zv::js::console_line_bytes);
  Zv_Bramoport_Console_WriteRaw(console_level, line.c_str());
}
