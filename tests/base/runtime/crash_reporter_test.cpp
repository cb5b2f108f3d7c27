/*
 * Checks what a process leaves behind when it aborts or faults after the crash reporter has
 * started. An environment variable names the crash server's socket, and the tests cover it being
 * unset, unreachable, stuck, gone and working. Each crash happens in a child forked by
 * EXPECT_EXIT. The parent checks how the child ended and, where the variable was set, looks for
 * the report in a file or at the socket. The child inherits the working directory, the environment
 * and the listener, so these must be ready before EXPECT_EXIT.
 */
#include "base/runtime/crash_reporter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CrashReporterDeathTest : public testing::Test {
 protected:
  void SetUp() override {
    // Forked at the assertion, so the child shares this test's directory and listener.
    GTEST_FLAG_SET(death_test_style, "fast");
    // mkdtemp() replaces the X characters in place, so the template has to be a writable array.
    char templ[] = "/tmp/zv_crash_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    m_dir = templ;
    m_old_cwd = fs::current_path();
    // The report file is looked for in m_dir, so the child must start with that as its working
    // directory.
    fs::current_path(m_dir);
  }
  void TearDown() override {
    // Go back before deleting, or the process would be left in a directory that no longer exists.
    fs::current_path(m_old_cwd);
    fs::remove_all(m_dir);
    unsetenv("ZV_CRASHREPORTER_SERVER_PIPE");
  }
  // A crash server's listening socket in the test's directory; the variable names it.
  int listen_as_server() {
    const fs::path socket_path = m_dir / "crash.sock";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and at most size - 1 bytes are copied, so the path always ends in a
    // NUL.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener, 4), 0);
    setenv("ZV_CRASHREPORTER_SERVER_PIPE", socket_path.c_str(), 1);
    return listener;
  }
  // The text of the report file in the test's directory, or nothing when there is none.
  std::optional<std::string> report_file() const {
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      // rfind() with position 0 can only match at the start, which makes this a prefix test. It
      // skips other files such as crash.sock and out.txt.
      if (entry.path().filename().string().rfind("velqor-crash-", 0) != 0) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }
    return std::nullopt;
  }
  fs::path m_dir;
  fs::path m_old_cwd;
};

TEST_F(CrashReporterDeathTest, WithoutTheVariableAnAbortIsTheDefaultAbort) {
  unsetenv("ZV_CRASHREPORTER_SERVER_PIPE");
  EXPECT_EXIT(
      {
        Zv_CrashReporter_Start();
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "");
}

TEST_F(CrashReporterDeathTest, UnreachableServerStillExitsWithStatusOneAndWritesAReportFile) {
  // Nothing is bound to this path, so the connection fails at once. The child is still expected to
  // end with status 1, not by SIGABRT, which is the signal 6 in the report.
  setenv("ZV_CRASHREPORTER_SERVER_PIPE", (m_dir / "nobody-serves-this").c_str(), 1);
  EXPECT_EXIT(
      {
        Zv_CrashReporter_Start();
        std::abort();
      },
      testing::ExitedWithCode(1), "");
  const std::optional<std::string> report = report_file();
  ASSERT_TRUE(report.has_value()) << "no crash report file in " << m_dir;
  EXPECT_NE(report->find("signal: 6\n"), std::string::npos) << *report;
  EXPECT_NE(report->find("backtrace:\n"), std::string::npos);
}

TEST_F(CrashReporterDeathTest, ServerThatNeverAcceptsIsGivenUpAfterOneSecond) {
  // A listener whose backlog is full: a further connect waits until one is accepted.
  const int listener = listen_as_server();
  // Calling listen() again on a listening socket only changes its backlog, here from 4 to 0.
  ASSERT_EQ(listen(listener, 0), 0);
  const char* path = std::getenv("ZV_CRASHREPORTER_SERVER_PIPE");
  std::vector<int> queued;
  for (int i = 0; i < 64; ++i) {
    // Non-blocking, so that a connect to the full backlog fails with EAGAIN instead of hanging the
    // test itself.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    const bool connected =
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Stored before the check, so the socket whose connect failed is closed at the end too.
    queued.push_back(fd);
    if (!connected) break;
  }
  ASSERT_EQ(errno, EAGAIN) << "the backlog never filled";
  // The ways to fail stay apart: status 3 means the log could not be opened, 4 means start-up took
  // over 3 seconds, and a hang dies by SIGALRM. Only status 1 passes.
  EXPECT_EXIT(
      {
        // The log goes to a file the test reads; a start-up that hangs is ended by the alarm.
        if (std::freopen("out.txt", "w", stdout) == nullptr) _exit(3);
        alarm(5);
        const auto start = std::chrono::steady_clock::now();
        Zv_CrashReporter_Start();
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) _exit(4);
        std::abort();
      },
      testing::ExitedWithCode(1), "");
  // The queued connections are held until the child is done, since they are what keeps the backlog
  // full.
  for (int fd : queued) close(fd);
  close(listener);
  std::ifstream log(m_dir / "out.txt");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("Could not connect to breakpad server!"), std::string::npos)
      << text.str();
  const std::optional<std::string> report = report_file();
  ASSERT_TRUE(report.has_value()) << "the report went nowhere";
  EXPECT_NE(report->find("end of report\n"), std::string::npos) << *report;
}

TEST_F(CrashReporterDeathTest, ServerGoneSinceStartUpLeavesTheReportInAFile) {
  const int listener = listen_as_server();
  // The child has the inherited listener, so it can play the server too. Once the accepted end is
  // closed, a write to the connection fails and by default raises SIGPIPE; the test wants status 1
  // and a full report in a file instead.
  EXPECT_EXIT(
      {
        Zv_CrashReporter_Start();
        close(accept(listener, nullptr, nullptr));  // the server takes the client and goes away
        std::abort();
      },
      testing::ExitedWithCode(1), "");
  close(listener);
  const std::optional<std::string> report = report_file();
  ASSERT_TRUE(report.has_value()) << "the report went nowhere";
  EXPECT_NE(report->find("signal: 6\n"), std::string::npos) << *report;
  EXPECT_NE(report->find("end of report\n"), std::string::npos) << *report;
}

TEST_F(CrashReporterDeathTest, ReachableServerReceivesTheReportWithItsCustomEntries) {
  const int listener = listen_as_server();

  EXPECT_EXIT(
      {
        Zv_CrashReporter_Start();
        raise(SIGSEGV);
      },
      testing::ExitedWithCode(1), "");

  // The child connected and wrote before it exited; the bytes wait in the socket.
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::string report;
  char chunk[4096];
  // The child's exit closed its end, so read() returns 0 after the last byte and the loop ends.
  for (ssize_t n; (n = read(peer, chunk, sizeof chunk)) > 0;) report.append(chunk, n);
  close(peer);
  close(listener);
  // 11 is SIGSEGV, the signal raised in the child.
  EXPECT_NE(report.find("signal: 11\n"), std::string::npos) << report;
  EXPECT_NE(report.find("ver: " + zv::sys::crash_version_text() + "\n"), std::string::npos);
  EXPECT_NE(report.find("prod: Velqor Simulator\n"), std::string::npos);
  EXPECT_NE(report.find("end of report\n"), std::string::npos);
}

TEST(CrashReporter, VersionTextCarriesTheFirmwareVersionAndBuildTag) {
  EXPECT_EQ(zv::sys::crash_version_text(), "27.255.1.1207-sim-d2b0f0bc9f");
}

}  // namespace
