// The console's writer: its queue, what it drops before it is ready, the writer thread and the
// reader's drain, and order under a slow output.
#include "console/io/console_writer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "base/vos/thread.h"
#include "support/base/vos_test_support.h"

namespace {

using zv::console::ConsoleWriter;

// An output that takes its time over every write, as a terminal that scrolls slowly does.
class SlowOutput final : public zv::console::TextSink {
 public:
  void write(std::string_view bytes) override {
    (void)Zv_Vos_ThreadSleep(1);
    std::lock_guard<std::mutex> guard(m_mutex);
    m_text.append(bytes);
  }
  std::string text() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_text;
  }

 private:
  std::mutex m_mutex;
  std::string m_text;
};

// The writer opened on its own thread; `ready` says whether it is marked ready there, `serve`
// whether that thread then writes what it is woken for.
class WriterTest : public ::testing::Test {
 protected:
  void start(bool ready, bool serve = true) {
    m_thread = std::make_unique<zv::test::VosThread>(kzv_app_id_system, [this, ready, serve] {
      m_writer.open();
      if (ready) m_writer.set_ready();
      (void)Zv_Vos_SemaphorePut(&m_opened);
      if (serve) m_writer.serve();
    });
    ASSERT_EQ(Zv_Vos_SemaphoreGet(&m_opened, zv::test::watchdog_ms), kzv_ok);
  }
  void TearDown() override {
    m_writer.stop();
    m_thread.reset();
    (void)Zv_Vos_SemaphoreDelete(&m_opened);
  }
  void SetUp() override { ASSERT_EQ(Zv_Vos_SemaphoreCreate(&m_opened, "opened", 0), kzv_ok); }

  SlowOutput m_output;
  ConsoleWriter m_writer{m_output};
  ZvVosSemaphore m_opened{};
  std::unique_ptr<zv::test::VosThread> m_thread;
};

TEST_F(WriterTest, OutputBeforeTheWriterIsReadyIsDroppedNotDelayed) {
  start(false);
  m_writer.write("lost");
  m_writer.drain();  // nothing was queued: returns at once
  m_writer.set_ready();
  m_writer.write("kept");
  m_writer.drain();
  EXPECT_EQ(m_output.text(), "kept");
}

TEST_F(WriterTest, ManyBytesThroughASlowOutputArriveWholeAndInOrder) {
  start(true);
  std::string text;
  for (int i = 0; text.size() < 10000; ++i) text += std::to_string(i) + ' ';
  text.resize(10000);
  m_writer.write(text);
  m_writer.drain();
  // Everything queued is written by the time drain returns.
  EXPECT_EQ(m_output.text(), text);
}

TEST_F(WriterTest, TheWriterThreadWritesWhatItIsWokenFor) {
  start(true);
  m_writer.write("\r\nmfgtst $ ");
  EXPECT_TRUE(zv::test::eventually([&] { return m_output.text() == "\r\nmfgtst $ "; }));
}

// The reader writes what is queued itself before it runs a line: the writer thread need not
// be scheduled, and the text keeps its order.
TEST_F(WriterTest, DrainWritesWhatIsStillQueued) {
  start(true, false);
  m_writer.queue("\r\nmfgtst $ ");
  m_writer.queue("help\r\n");
  m_writer.drain();
  EXPECT_EQ(m_output.text(), "\r\nmfgtst $ help\r\n");
}

TEST_F(WriterTest, SwitchedOffOutputIsDropped) {
  start(true);
  m_writer.set_output_enabled(false);
  m_writer.write("lost");
  m_writer.set_output_enabled(true);
  m_writer.write("kept");
  m_writer.drain();
  EXPECT_EQ(m_output.text(), "kept");
}

}  // namespace
