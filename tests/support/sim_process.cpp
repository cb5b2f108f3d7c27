/*
 * Forks the simulator with its standard streams redirected, then reads its output through poll()
 * against a deadline. All standard output passes through m_out_buffer, and what a reader does not
 * return stays there for the next one, so the reading calls can be mixed. wait_exit() also takes
 * lines from that buffer while it waits, so output a test needs must be read first. Once the child
 * is reaped its status is kept, and both later waits and the destructor rely on that.
 */
#include "support/sim_process.h"

#include "support/runtime_tree.h"
#include "support/test_paths.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zv::test {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative time-out as waiting for ever. Fractions are cut
// off: 0.9 ms left counts as 0.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// One read of a ready pipe into its buffer; at its end the pipe is closed and `fd` set to -1.
void read_chunk(int& fd, std::string& buffer) {
  char chunk[4096];
  const ssize_t n = read(fd, chunk, sizeof chunk);
  // End of file and errors are treated alike. Text already in `buffer` stays readable.
  if (n <= 0) {
    close(fd);
    fd = -1;
    return;
  }
  buffer.append(chunk, static_cast<size_t>(n));
}

}  // namespace

std::string simulator_path() { return binary_dir() + "/velqor-sim"; }

int free_tcp_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname() then reports. The result stays -1
  // if either call fails.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

std::string make_temp_dir(const std::string& prefix) {
  std::string templ = "/tmp/" + prefix + "XXXXXX";
  // mkdtemp() replaces the X's in place, so it needs the string's own writable storage.
  if (mkdtemp(templ.data()) == nullptr) return {};
  return templ;
}

SimProcess::SimProcess(std::vector<std::string> args, Stdin stdin_kind, std::string working_dir,
                       std::vector<std::string> extra_env) {
  // -1 marks an end that was never opened, which close_pipes() skips.
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  const auto close_pipes = [&] {
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd >= 0) close(fd);
    }
  };
  // Close-on-exec keeps these descriptors out of the simulator; the copies dup2() makes below do
  // not inherit the flag and survive. Otherwise the child would hold the write end of its own
  // standard input and never see it end.
  if ((stdin_kind == Stdin::Pipe && pipe2(in_pipe, O_CLOEXEC) != 0) ||
      pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    close_pipes();
    return;
  }
  // The terminal: in_pipe[1] its master side (written to), in_pipe[0] the child's side.
  if (stdin_kind == Stdin::Terminal) {
    if (openpty(&in_pipe[1], &in_pipe[0], nullptr, nullptr, nullptr) != 0) {
      close_pipes();
      return;
    }
    fcntl(in_pipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(in_pipe[1], F_SETFD, FD_CLOEXEC);
  }
  if (working_dir.empty()) {
    m_own_tree = copy_runtime_tree("zv_sim_");
    working_dir = m_own_tree;
  }
  std::vector<std::string> argv_text;
  argv_text.push_back(simulator_path());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  m_pid = fork();
  if (m_pid == 0) {
    if (stdin_kind == Stdin::Terminal) {
      // A session of its own with the terminal as its controlling one: the child's group is
      // the terminal's foreground group, as a shell's foreground job is.
      setsid();
      ioctl(in_pipe[0], TIOCSCTTY, 0);
    }
    if (stdin_kind != Stdin::DevNull) {
      dup2(in_pipe[0], STDIN_FILENO);
    } else {
      const int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, STDIN_FILENO);
    }
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    // _exit() skips the exit handlers and stdio buffers inherited from the test program. A test
    // sees status 126 for a directory that could not be entered and 127 for a failed exec.
    if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
    // putenv() keeps the pointer instead of copying, so the entries must live until execv();
    // extra_env does.
    for (std::string& entry : extra_env) putenv(entry.data());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (m_pid < 0) {
    close_pipes();
    return;
  }
  if (stdin_kind == Stdin::Pipe) {
    close(in_pipe[0]);
    m_stdin = in_pipe[1];
  } else if (stdin_kind == Stdin::Terminal) {
    // Kept open, so the terminal's settings outlive the child.
    m_terminal = in_pipe[0];
    m_stdin = in_pipe[1];
  }
  // While the parent held these write ends, reading would never reach end of file, even after the
  // child had gone.
  close(out_pipe[1]);
  close(err_pipe[1]);
  m_stdout = out_pipe[0];
  m_stderr = err_pipe[0];
}

SimProcess::~SimProcess() {
  // A child with a kept status is already reaped and its pid may have been reused, so it must not
  // be signalled. Waiting after the kill leaves no zombie and ensures the child is gone before its
  // tree is removed.
  if (m_pid > 0 && !m_exit_status) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  for (int fd : {m_stdin, m_terminal, m_stdout, m_stderr}) {
    if (fd >= 0) close(fd);
  }
  if (!m_own_tree.empty()) {
    // The error_code overload reports failures without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_own_tree, ignored);
  }
}

void SimProcess::write_stdin(const std::string& text) {
  if (m_stdin < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    // A write may accept only part of the text, hence the loop. On an error the rest is dropped
    // and the caller is not told.
    const ssize_t n = write(m_stdin, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void SimProcess::close_stdin() {
  if (m_stdin >= 0) close(m_stdin);
  // Makes later writes do nothing and keeps the destructor from closing the descriptor twice.
  m_stdin = -1;
}

std::optional<std::string> SimProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The buffer is searched before polling, so complete lines are still returned with a zero
    // time-out or after the pipe has closed. A last piece without a newline is not returned here,
    // but read_until() can still find it.
    const size_t end = m_out_buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = m_out_buffer.substr(0, end);
      m_out_buffer.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (m_stdout < 0) return std::nullopt;
    pollfd fd{m_stdout, POLLIN, 0};
    const int ready = poll(&fd, 1, remaining_ms(deadline));
    if (ready <= 0) return std::nullopt;
    read_chunk(m_stdout, m_out_buffer);
  }
}

std::optional<std::string> SimProcess::wait_for_line(const std::string& needle,
                                                     std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Each round gets only the time left, so many unrelated lines cannot stretch the total wait.
    // Lines without `needle` are consumed.
    auto line = read_line(std::chrono::milliseconds(remaining_ms(deadline)));
    if (!line) return std::nullopt;
    if (line->find(needle) != std::string::npos) return line;
  }
}

std::optional<std::string> SimProcess::read_until(const std::string& needle,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Searching the whole buffer finds a needle split between two reads. On a time-out the text
    // stays buffered.
    const size_t at = m_out_buffer.find(needle);
    if (at != std::string::npos) {
      std::string text = m_out_buffer.substr(0, at + needle.size());
      m_out_buffer.erase(0, at + needle.size());
      return text;
    }
    if (m_stdout < 0) return std::nullopt;
    pollfd fd{m_stdout, POLLIN, 0};
    if (poll(&fd, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    read_chunk(m_stdout, m_out_buffer);
  }
}

std::optional<int> SimProcess::wait_exit(std::chrono::milliseconds timeout) {
  // waitpid() reports an ended child only once, so later calls depend on the kept status.
  if (m_exit_status) return m_exit_status;
  // waitpid(-1) would report, or reap, some other child.
  if (m_pid <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return m_exit_status;
    }
    // Tested after waitpid(), so a zero time-out still looks at the child once.
    if (remaining_ms(deadline) == 0) return std::nullopt;
    // Keep the pipes drained so a chatty child never blocks on a full pipe.
    (void)read_line(std::chrono::milliseconds(20));
    (void)stderr_text();
  }
}

bool SimProcess::running() {
  // With no time to wait, wait_exit() returns before it drains the pipes, so this check consumes
  // no output.
  return m_pid > 0 && !wait_exit(std::chrono::milliseconds(0)).has_value();
}

std::string SimProcess::stderr_text() {
  while (m_stderr >= 0) {
    // Takes only what is ready now. The buffer is never cleared, so each call returns everything
    // since the start.
    pollfd fd{m_stderr, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
    read_chunk(m_stderr, m_err_buffer);
  }
  return m_err_buffer;
}

}  // namespace zv::test
