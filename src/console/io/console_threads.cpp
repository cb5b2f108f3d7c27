/*
 * Bodies of the console's reader and writer threads, with the C entry points for them and for
 * prompts and line input. The writer thread opens both ends and then signals ready; the reader
 * waits for that, reports its own start-up stage, waits for the other stages, logs the banner and
 * enters the top menu.
 */
#include "console/io/console_threads.h"

#include <span>

#include "base/runtime/crash_reporter.h"
#include "base/runtime/init_tracking.h"
#include "base/shims/public_shims.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/version.h"
#include "console/io/console_writer.h"
#include "console/io/line_editor.h"
#include "host/stubs/sim_stubs.h"

namespace zv::console {

namespace {

constexpr uint32_t stage_timeout_ms = 60000;
constexpr uint32_t assert_module = 78;
// The build's date and time as the compiler saw this file; the banner's source revision is the
// crash reports' build tag.
constexpr const char* build_date = __DATE__;
constexpr const char* build_time = __TIME__;

}  // namespace

void ConsoleThreads::start_up() {
  m_writer.wait_ready();
  // Reported before the wait below, since that wait covers all stages and this thread's own is one
  // of them.
  ZV_VERIFY(Zvsys_InitTracking_SetStageDone(kzv_init_stage_mftest_rx) == kzv_ok);
  const ZvStatus status = Zvsys_InitTracking_WaitAllTimeout(stage_timeout_ms);
  if (status != kzv_ok) {
    ASSERT_Log(assert_module, 0, __FILE__, __LINE__, "Zv_Mftest_RunRxThread", "0");
    m_output.log(kzv_log_always, "################");
    m_output.log(kzv_log_always, "Houston, we have a problem");
    m_output.log(kzv_log_always,
                 formatted("System thread initialization failed to complete in %dmS (status "
                           "code %d)",
                           static_cast<int>(stage_timeout_ms), static_cast<int>(status)));
    m_output.log(kzv_log_always, "################");
    ZV_Assert_Fatal(__FILE__, __LINE__, "Zv_Mftest_RunRxThread", "start-up stages", 0);
  }
  // Zeroed first, so a lookup that writes nothing leaves an empty name in the banner.
  char model[32] = {};
  (void)Zvpub_DeviceInfo_GetModelName(model, sizeof model);
  m_output.log(kzv_log_always, formatted("Houston, this is %s!!", model));
  m_output.log(kzv_log_always, "Press ? anytime for help");
  char version[18] = {};
  ZV_VERIFY(Zvutil_Version_ToString(version, sizeof version));
  m_output.log(kzv_log_always, formatted("Version: %s (%s %s): %s", version, build_date,
                                         build_time, sys::crash_build_tag));
  char build_id[64] = {};
  (void)Zv_SysInfo_GetBuildId(build_id, sizeof build_id - 1);
  m_output.log(kzv_log_always, formatted("GNU_BUILD_ID: %s", build_id));
}

void ConsoleThreads::run_reader() {
  start_up();
  m_top_menu.run_top_menu();
  // The top menu loops for ever, so coming back from it is treated as fatal.
  ZV_Assert_Fatal(__FILE__, __LINE__, "Zv_Mftest_RunRxThread", "the top menu returned", 0);
}

void ConsoleThreads::run_writer() {
  // The thread runs once.
  ZV_VERIFY(!m_writer.ready());
  m_writer.open();
  m_reader.open();
  // Must follow both open() calls, because it releases the reader thread from wait_ready() and
  // that thread goes on to use the line reader.
  m_writer.set_ready();
  m_writer.serve();
}

}  // namespace zv::console

void Zv_Mftest_RunRxThread(void*) { zv::console::ConsoleThreads::the().run_reader(); }

void Zv_Mftest_RunTxThread(void*) { zv::console::ConsoleThreads::the().run_writer(); }

void Zv_Mftest_Write(uint32_t length, const char* text) {
  if (text == nullptr || length == 0) return;
  // The length bounds the text, so it needs no terminator.
  zv::console::ConsoleWriter::the().write(std::string_view(text, length));
}

void Zv_Mftest_PrintPrompt(const char* text) {
  // Only null selects the default prompt; an empty text is passed on as empty.
  const std::string_view prompt = text != nullptr ? std::string_view(text) : "\r\n $";
  zv::console::ConsoleWriter::the().write(prompt);
}

void Zv_Mftest_ReadLine(uint32_t size, char* buffer, const char* prompt, bool echo) {
  // The size must be 1 to line_size. A null prompt means an empty one here, not the default of
  // Zv_Mftest_PrintPrompt.
  ZV_VERIFY(buffer != nullptr && size != 0 && size <= zv::console::line_size);
  zv::console::LineReader::the().read_line(std::span<char>(buffer, size),
                                           prompt != nullptr ? prompt : "", echo);
}
