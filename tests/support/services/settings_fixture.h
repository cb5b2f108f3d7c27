#pragma once
// A settings store on a real key/value store file in a fresh temporary tree, with a clock the
// test sets and a sink that records the change notices.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/fs/kv_store.h"
#include "support/host/host_test_support.h"
#include "services/settings/settings_mgr.h"
#include "services/settings/system_settings.h"
#include "support/base/temp_tree.h"

namespace zv::test {

class RecordingSink : public zv::services::SettingsChangeSink {
 public:
  void announce(uint32_t id) override {
    announced.push_back(id);
    if (manager != nullptr) manager->notify_change(static_cast<uint16_t>(id));
  }
  void notify_now(uint16_t id) override {
    notified.push_back(id);
    if (manager != nullptr) manager->notify_change(id);
  }
  std::vector<uint32_t> announced;
  std::vector<uint32_t> notified;
  zv::services::SettingsManager* manager = nullptr;
};

inline constexpr uint64_t settings_now_ms = 1'700'000'000'000ull;

class SettingsTest : public TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    static const bool initialised = [] {
      Zv_Kv_Init();
      Zv_Vos_Init();
      return true;
    }();
    static_cast<void>(initialised);
    act_as(kzv_app_id_system);
    std::filesystem::create_directories(host("Resources"));
  }
  void TearDown() override {
    m_store.close();
    if (m_raw != 0) static_cast<void>(Zv_Kv_Close(m_raw));
    TempTree::TearDown();
  }

  // Store 112 as the test sees it, beside the settings store's own handle.
  ZvHandle raw() {
    if (m_raw == 0) {
      EXPECT_EQ(Zv_Kv_Open(kzv_kv_store_system, &m_raw), kzv_ok);
    }
    return m_raw;
  }
  std::vector<uint8_t> raw_read(uint16_t key) {
    std::vector<uint8_t> bytes(2926);
    uint16_t length = 0;
    if (Zv_Kv_Read(raw(), key, static_cast<uint16_t>(bytes.size()), &length, bytes.data()) !=
        kzv_ok) {
      return {};
    }
    bytes.resize(length);
    return bytes;
  }

  uint32_t now_s() { return static_cast<uint32_t>(m_clock.now_ms() / 1000); }

  ManualClock m_clock{settings_now_ms};
  RecordingSink m_sink;
  zv::services::SettingsMutex m_mutex;
  zv::services::SystemSettings m_store{m_mutex, m_clock, m_sink};
  ZvHandle m_raw = 0;
};

}  // namespace zv::test
