#include "base/runtime/crash_reporter.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/sys/debug_log.h"
#include "base/sys/process_exit.h"
#include "base/util/text_util.h"
#include "base/util/version.h"

// Everything the signal handler needs is prepared at start-up in static storage: the handler
// itself only formats numbers in place and calls write(), backtrace(), sigaction(), the exit
// hook and _exit().
namespace {

constexpr size_t s_entry_size = 64;  // a name or value of at most 63 characters
constexpr int s_fatal_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr time_t connect_timeout_s = 1;

struct CrashState {
  char version[s_entry_size];
  char product[s_entry_size];
  char report_path[4096];
  int server_fd;
};

CrashState s_state{{}, {}, {}, -1};
alignas(16) unsigned char s_alt_stack[64 * 1024];

// False when the bytes could not all be written (the server went away, the disk is full).
bool write_all(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool write_text(int fd, const char* text) { return write_all(fd, text, std::strlen(text)); }

bool write_decimal(int fd, int32_t value) {
  char digits[12];
  const char* end = Zvutil_IntToString(static_cast<uint32_t>(value), digits, sizeof digits, 10,
                                       true, false);
  return end != nullptr && write_all(fd, digits, static_cast<size_t>(end - digits));
}

// False when the report did not reach the descriptor whole.
bool write_report(int fd, int signal_number) {
  if (!write_text(fd, "Velqor crash report\n") || !write_text(fd, "signal: ") ||
      !write_decimal(fd, signal_number) || !write_text(fd, "\npid: ") ||
      !write_decimal(fd, getpid()) || !write_text(fd, "\nver: ") ||
      !write_text(fd, s_state.version) || !write_text(fd, "\nprod: ") ||
      !write_text(fd, s_state.product) || !write_text(fd, "\nbacktrace:\n")) {
    return false;
  }
  void* frames[64];
  const int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, fd);
  return write_text(fd, "end of report\n");
}

void on_fatal_signal(int signal_number) {
  // A server that went away since start-up (even halfway through the report, whose backtrace
  // is written by the C library) must neither end the process with SIGPIPE nor take the
  // report with it: the report then goes to the file.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  if (s_state.server_fd >= 0 && write_report(s_state.server_fd, signal_number)) {
    zv::sys::run_exit_hook();
    _exit(1);
  }
  const int fd = open(s_state.report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    write_report(fd, signal_number);
    close(fd);
    write_text(STDOUT_FILENO, "Crash report written to ");
    write_text(STDOUT_FILENO, s_state.report_path);
    write_text(STDOUT_FILENO, "\r\n");
  }
  zv::sys::run_exit_hook();
  _exit(1);
}

int connect_server(const char* path) {
  sockaddr_un address{};
  if (std::strlen(path) >= sizeof address.sun_path) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  // A server that never accepts (its backlog full) would hold start-up in connect() for
  // ever; a Unix socket's connect waits no longer than its send time-out.
  timeval limit{connect_timeout_s, 0};
  (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int result;
  do {
    result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    close(fd);
    return -1;
  }
  // The report itself is written without a time-out, as before.
  timeval none{0, 0};
  (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  return fd;
}

void install_handlers() {
  stack_t alt{};
  alt.ss_sp = s_alt_stack;
  alt.ss_size = sizeof s_alt_stack;
  sigaltstack(&alt, nullptr);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : s_fatal_signals) sigaction(signal_number, &action, nullptr);
}

}  // namespace

namespace zv::sys {

std::string crash_version_text() {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t patch = 0;
  uint16_t build = 0;
  (void)Zvpub_SysInfo_GetFirmwareVersion(&major, &minor, &patch, &build);
  char text[s_entry_size];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u-sim-%s", major, minor, patch, build,
                crash_build_tag);
  return text;
}

}  // namespace zv::sys

void Zv_CrashReporter_Start() {
  const char* pipe_name = std::getenv("ZV_CRASHREPORTER_SERVER_PIPE");
  if (pipe_name == nullptr) return;
  Zv_DebugLog_Print(kzv_log_info, "Starting breakpad client - reporting to %s", pipe_name);

  std::snprintf(s_state.version, sizeof s_state.version, "%s",
                zv::sys::crash_version_text().c_str());
  std::snprintf(s_state.product, sizeof s_state.product, "%s", zv::sys::crash_product_name);
  char cwd[3072];
  if (getcwd(cwd, sizeof cwd) == nullptr) std::snprintf(cwd, sizeof cwd, ".");
  std::snprintf(s_state.report_path, sizeof s_state.report_path, "%s/velqor-crash-%ld.txt", cwd,
                static_cast<long>(getpid()));

  s_state.server_fd = connect_server(pipe_name);
  if (s_state.server_fd < 0) {
    Zv_DebugLog_Print(kzv_log_error, "Could not connect to breakpad server!");
  }
  // The first backtrace() loads its unwinder; doing it here keeps the handler free of that.
  void* warm_up[1];
  (void)backtrace(warm_up, 1);
  install_handlers();
}
