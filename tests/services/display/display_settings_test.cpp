// The display service reading the real settings store through a session: a change of the
// backlight setting reaches "dispsvQ" as a change notice and forces its level.
#include <gtest/gtest.h>

#include <memory>

#include "support/services/service_fakes.h"
#include "base/vos/vos_context.h"
#include "support/services/display_doubles.h"
#include "services/display/display_service.h"
#include "services/startup/settings_readers.h"
#include "support/services/settings_fixture.h"

namespace {

using zv::services::DisplayService;

// The fixture joins a real settings manager and store to fakes for the panel, window manager,
// clock and timer, so the one way a level can reach the panel here is through the service itself.
class DisplaySettingsTest : public zv::test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // The sink gets its manager before init() and before the test writes to m_store, so the
    // manager is in place when a change is announced.
    m_sink.manager = &m_manager;
    m_manager.init();
  }
  void TearDown() override {
    // The thread is null when the test ends before starting it. stop() goes first because join()
    // waits for run() to return.
    if (m_thread) {
      m_service.stop();
      EXPECT_TRUE(m_thread->join());
    }
    SettingsTest::TearDown();
  }

  zv::services::SettingsManager m_manager{m_mutex, m_store};
  zv::services::SessionSettingsReader m_reader{m_manager};
  zv::test::ManualMsClock m_ms_clock;
  zv::test::RecordingTimer m_timer{m_ms_clock};
  zv::test::FakePanel m_panel;
  zv::test::FakeWindowManager m_window_manager;
  // Declared after the objects passed to it, so it is built after them and destroyed before them.
  DisplayService m_service{zv::vos::Context::the().queues(), m_panel, m_window_manager,
                           m_reader, m_ms_clock, m_timer};
  zv::test::ClientQueue m_client;
  std::unique_ptr<zv::test::VosThread> m_thread;
};

TEST_F(DisplaySettingsTest, BacklightChangeInTheStoreForcesItsLevel) {
  m_service.init();
  m_service.start();
  const int32_t client = m_service.register_client(m_client.handle());
  ASSERT_GT(client, 0);
  ASSERT_EQ(m_service.set_client_started(client, true), kzv_ok);
  m_service.start_after_stages();
  m_thread = std::make_unique<zv::test::VosThread>(kzv_app_id_system,
                                                   [this] { m_service.run(); }, "Display");
  // Takes the first event off the client queue, so the later next() can't return it in place of
  // the brightness event.
  ASSERT_TRUE(m_client.next().has_value());
  EXPECT_EQ(m_panel.level.load(), 255u) << "the default backlight is auto";

  const uint32_t normal = 2;
  ASSERT_EQ(m_store.put(zv::services::setting_backlight, &normal, sizeof normal), kzv_ok);
  const auto event = m_client.next();
  ASSERT_TRUE(event.has_value()) << "no brightness event after the change";
  EXPECT_EQ(event->subtype, kzv_display_event_brightness);
  // The level was 255 before the put, so 40 shows that the new setting took effect.
  EXPECT_EQ(m_panel.level.load(), 40u);
}

}  // namespace
