// The test console against the plainest way to the same output, each pair in one loop so that
// the machine's load falls on both alike:
// - a script of 1,000 lines through a pipe: the line editor, the echo through the writer
//   thread, the dispatcher and a handler printing PASS, from the script's first byte to the
//   last record read from the output pipe; against the same 1,000 PASS records written
//   straight to that pipe (one write and flush each, as records are written);
// - one record of 20 quoted text fields through the printer, against one snprintf of the same
//   line from texts quoted beforehand.
// "ratio" is ours over the reference's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/runtime/stdin_probe.h"
#include "base/util/no_destructor.h"
#include "base/vos/sync.h"
#include "base/vos/thread.h"
#include "console/dispatch/result_records.h"
#include "console/startup/console_context.h"
#include "services/stdio/stdio_service.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int script_lines = 1000;
const std::string s_record = "*hdr,result|*dat,PASS\r\n";

int pass(int, char**) {
  Zv_Mftest_ResultPass();
  return 0;
}

constexpr ZvMftestCmd bench_menu[] = {
    {"pass", pass, "\tPrints PASS"},
    {},
};

// A console on two pipes: its standard input (written by the benchmark) and its standard
// output (read by it). The writer thread and a reader thread that runs the benchmark's menu
// until an empty line, again and again, live as long as the program; so does the thread that
// writes the reference's records when asked.
class PipedConsole {
 public:
  PipedConsole() {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::abort();
    m_script = in[1];
    m_output = out[0];
    m_in = fdopen(in[0], "r");
    m_out = fdopen(out[1], "w");
    m_stdio = std::make_unique<zv::services::StdioService>(m_in, m_out);
    m_console = std::make_unique<zv::console::Context>(*m_stdio);
    m_installed = std::make_unique<zv::console::Context::Install>(*m_console);
    (void)Zv_Vos_SemaphoreCreate(&m_direct_go, "direct go", 0);
    start("MftestTx", &PipedConsole::writer_body);
    m_console->writer().wait_ready();
    zv::sys::stdin_probe_mark_done();
    m_stdio->poll_input();
    start("MftestRx", &PipedConsole::reader_body);
    start("Direct", &PipedConsole::direct_body);
  }

  // Seconds from the script's first byte to its last record.
  double run_script() {
    std::string script;
    for (int i = 0; i < script_lines; ++i) script += "pass\n";
    script += "\n";  // leaves the menu, which the reader enters again
    const auto start = Clock::now();
    for (size_t done = 0; done < script.size();) {
      const ssize_t n = ::write(m_script, script.data() + done, script.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    read_records(script_lines);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // Seconds from the ask to the last of the records written straight to the output pipe.
  double run_direct() {
    const auto start = Clock::now();
    (void)Zv_Vos_SemaphorePut(&m_direct_go);
    read_records(script_lines);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  void start(const char* name, void (*body)(void*)) {
    const ZvVosThreadDef definition{0, name, body, 0, static_cast<uint8_t>(kzv_app_id_system), 1};
    ZvVosThread thread = 0;
    if (Zv_Vos_ThreadCreate(&definition, this, &thread) != kzv_ok ||
        Zv_Vos_ThreadStart(thread) != kzv_ok) {
      std::abort();
    }
  }

  static void writer_body(void* self) {
    static_cast<PipedConsole*>(self)->m_console->threads().run_writer();
  }

  static void reader_body(void* self) {
    auto& console = *static_cast<PipedConsole*>(self)->m_console;
    zv::console::Dispatcher& dispatcher = console.dispatcher();
    for (;;) (void)dispatcher.run_menu_loop("\r\n$ ", dispatcher.line(), bench_menu, true);
  }

  static void direct_body(void* raw) {
    auto& self = *static_cast<PipedConsole*>(raw);
    for (;;) {
      (void)Zv_Vos_SemaphoreGet(&self.m_direct_go, kzv_wait_forever);
      for (int i = 0; i < script_lines; ++i) {
        std::fwrite(s_record.data(), 1, s_record.size(), self.m_out);
        std::fflush(self.m_out);
      }
    }
  }

  // Reads the output pipe until `count` PASS records have come; what follows the last one
  // (the next prompt) is counted with the next run, never as a record.
  void read_records(int count) {
    char chunk[65536];
    while (count > 0) {
      const ssize_t n = ::read(m_output, chunk, sizeof chunk);
      if (n <= 0) std::abort();
      m_pending.append(chunk, static_cast<size_t>(n));
      for (size_t at = m_pending.find(s_record); at != std::string::npos;
           at = m_pending.find(s_record)) {
        m_pending.erase(0, at + s_record.size());
        --count;
      }
      if (m_pending.size() > s_record.size()) {
        m_pending.erase(0, m_pending.size() - s_record.size());
      }
    }
  }

  int m_script = -1;
  int m_output = -1;
  FILE* m_in = nullptr;
  FILE* m_out = nullptr;
  std::string m_pending;
  ZvVosSemaphore m_direct_go{};
  std::unique_ptr<zv::services::StdioService> m_stdio;
  std::unique_ptr<zv::console::Context> m_console;
  std::unique_ptr<zv::console::Context::Install> m_installed;
};

void BM_ScriptThroughAPipeVersusRecordsWrittenStraight(benchmark::State& state) {
  static zv::NoDestructor<PipedConsole> s_console;
  double ours = 0;
  double direct = 0;
  for (auto _ : state) {
    const double script = s_console->run_script();
    ours += script;
    direct += s_console->run_direct();
    state.SetIterationTime(script);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = benchmark::Counter(ours * 1e3 / runs);
  state.counters["direct_ms"] = benchmark::Counter(direct * 1e3 / runs);
  state.counters["ratio"] = benchmark::Counter(ours / direct);
}
BENCHMARK(BM_ScriptThroughAPipeVersusRecordsWrittenStraight)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

class Discard final : public zv::console::TextSink {
 public:
  void write(std::string_view bytes) override { benchmark::DoNotOptimize(bytes.data()); }
};

void BM_QuotedRecordVersusSnprintf(benchmark::State& state) {
  constexpr int fields = 20;
  std::string names[fields];
  std::string values[fields];
  std::string quoted[fields];
  ZvMftestField record[fields];
  std::string format = "*hdr";
  for (int i = 0; i < fields; ++i) {
    names[i] = "field" + std::to_string(i);
    values[i] = "value " + std::to_string(i) + ", \"quoted\"";
    quoted[i] = "\"value " + std::to_string(i) + ", \"\"quoted\"\"\"";
    record[i] = zv::console::text_field(names[i].c_str(), values[i].c_str());
    format += "," + names[i];
  }
  format += "|*dat";
  for (int i = 0; i < fields; ++i) format += ",%s";
  format += "\r\n";
  const char* q[fields];
  for (int i = 0; i < fields; ++i) q[i] = quoted[i].c_str();

  Discard discard;
  zv::console::ResultRecords printer(discard);
  char line[2048];
  constexpr int batch = 64;
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i) {
      if (!printer.print(record)) state.SkipWithError("refused");
    }
    const auto middle = Clock::now();
    for (int i = 0; i < batch; ++i) {
      const int n = std::snprintf(line, sizeof line, format.c_str(), q[0], q[1], q[2], q[3],
                                  q[4], q[5], q[6], q[7], q[8], q[9], q[10], q[11], q[12], q[13],
                                  q[14], q[15], q[16], q[17], q[18], q[19]);
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(line);
    }
    const auto end = Clock::now();
    const double our_batch = std::chrono::duration<double>(middle - start).count();
    ours += our_batch;
    theirs += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(our_batch);
  }
  // The same line from both.
  std::string printed;
  (void)zv::console::format_record(record, printed);
  std::snprintf(line, sizeof line, format.c_str(), q[0], q[1], q[2], q[3], q[4], q[5], q[6],
                q[7], q[8], q[9], q[10], q[11], q[12], q[13], q[14], q[15], q[16], q[17], q[18],
                q[19]);
  if (printed != line) state.SkipWithError("the lines differ");
  const double records = static_cast<double>(state.iterations()) * batch;
  state.counters["ours_ns"] = benchmark::Counter(ours * 1e9 / records);
  state.counters["snprintf_ns"] = benchmark::Counter(theirs * 1e9 / records);
  state.counters["ratio"] = benchmark::Counter(ours / theirs);
}
BENCHMARK(BM_QuotedRecordVersusSnprintf)->UseManualTime();

}  // namespace
