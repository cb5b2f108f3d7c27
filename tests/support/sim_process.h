#pragma once
// Runs the built simulator as a child process for black-box tests: arguments, a working
// directory, standard input from a pipe, /dev/null or a pseudo-terminal (the child's
// controlling terminal, its group in the foreground), and standard output read line by line or
// up to a text, with time-outs. The child is killed when the object goes away. Without a working directory
// the child runs in a fresh copy of the runtime tree, removed afterwards: black-box tests run
// in parallel, and two first starts in one tree would race for its stores.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zv::test {

class SimProcess {
 public:
  enum class Stdin { Pipe, DevNull, Terminal };

  SimProcess(std::vector<std::string> args, Stdin stdin_kind, std::string working_dir = {},
             std::vector<std::string> extra_env = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }
  // The terminal's own side (Stdin::Terminal), for its settings; -1 otherwise. Writes to
  // standard input go to its other side.
  int terminal() const { return m_terminal; }
  void write_stdin(const std::string& text);
  void close_stdin();

  // The next line of standard output (without its line end), or nothing on time-out/EOF.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Reads lines until one contains `needle`; that line, or nothing on time-out/EOF.
  std::optional<std::string> wait_for_line(const std::string& needle,
                                           std::chrono::milliseconds timeout);
  // The output as written (line ends and all) up to and including `needle`, or nothing on
  // time-out/EOF.
  std::optional<std::string> read_until(const std::string& needle,
                                        std::chrono::milliseconds timeout);
  // The exit status when the child ended within the time-out (-1 for a signal); nothing for a
  // child that was never started.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  std::string stderr_text();  // what standard error has said so far (non-blocking)

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_terminal = -1;
  int m_stdout = -1;
  int m_stderr = -1;
  std::string m_out_buffer;
  std::string m_err_buffer;
  std::optional<int> m_exit_status;
  std::string m_own_tree;  // the copy made for this child, if any
};

// The built simulator's path.
std::string simulator_path();
// A TCP port on loopback that was free a moment ago.
int free_tcp_port();
// A fresh temporary directory, removed by the caller if wanted.
std::string make_temp_dir(const std::string& prefix);

}  // namespace zv::test
