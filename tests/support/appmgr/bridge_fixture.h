#pragma once
// A developer bridge under test: its own loop on a thread of the test, a clock and timers the
// test drives by hand, and a fake relay (a websocket server on loopback that checks the
// handshake and speaks JSON-RPC as the developer tools do).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "appmgr/devbridge/developer_bridge.h"
#include "base/context/base_context.h"
#include "base/fs/vfs.h"
#include "base/msg_types.h"
#include "base/runtime/init_tracking.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "base/vos/vos_context.h"
#include "host/ws/websocket.h"
#include "host/ws/websocket_service.h"
#include "support/host/raw_ws_peer.h"

namespace zv::test {

using namespace std::chrono_literals;

inline constexpr auto watchdog = 10s;

// A base context of the test's own whose file system's root is a fresh tree, where the
// bridge's device paths (staging files, the screenshot file) land; removed with the test.
class BridgeTree {
 public:
  BridgeTree() {
    char pattern[] = "/tmp/zv_devbridge_XXXXXX";
    char previous[PATH_MAX];
    if (mkdtemp(pattern) == nullptr || getcwd(previous, sizeof previous) == nullptr) {
      ADD_FAILURE() << "no temporary tree";
      return;
    }
    m_path = pattern;
    // The file system's start-up takes its root from the working directory.
    EXPECT_EQ(chdir(pattern), 0);
    zv_vfs_init(nullptr, nullptr);
    EXPECT_EQ(chdir(previous), 0);
  }
  ~BridgeTree() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  BridgeTree(const BridgeTree&) = delete;
  BridgeTree& operator=(const BridgeTree&) = delete;

  // The tree's base context, for the contexts a test builds on it.
  base::Context& base() { return m_base; }

  // The host folder of the installed file system's root: the running test's tree.
  static std::filesystem::path root() {
    char root[256] = {};
    zv_vfs_get_root(root);
    return root;
  }

 private:
  base::Context m_base;
  std::string m_path;
};

class FakeClock final : public appmgr::BridgeClock {
 public:
  uint32_t now_ms() override { return ms.load(); }
  uint32_t utc_seconds() override { return utc.load(); }
  std::atomic<uint32_t> ms{1000};
  std::atomic<uint32_t> utc{1700000000};
};

// Timers that only record what the bridge armed; the test fires them.
class FakeTimers final : public appmgr::BridgeTimers {
 public:
  struct Timer {
    int32_t queue = 0;
    uint16_t subtype = 0;
    bool armed = false;
    bool aligned = false;
    uint32_t value = 0;  // milliseconds, or the period code
    uint32_t arm_count = 0;
  };

  ZvStatus create(ZvTimerId* out_id, int32_t queue, uint16_t subtype) override {
    std::lock_guard lock(m_mutex);
    const ZvTimerId id = ++m_last;
    m_timers[id] = Timer{queue, subtype};
    *out_id = id;
    return kzv_ok;
  }
  ZvStatus start_once(ZvTimerId id, uint32_t ms) override { return arm(id, false, ms); }
  ZvStatus start_aligned(ZvTimerId id, uint32_t code) override { return arm(id, true, code); }
  ZvStatus stop(ZvTimerId id) override {
    std::lock_guard lock(m_mutex);
    if (auto it = m_timers.find(id); it != m_timers.end()) it->second.armed = false;
    return kzv_ok;
  }
  ZvStatus remove(ZvTimerId id) override {
    std::lock_guard lock(m_mutex);
    m_timers.erase(id);
    return kzv_ok;
  }

  // The armed timer of a subtype once the bridge has armed it `count` times in all.
  std::optional<Timer> wait_armed(uint16_t subtype, uint32_t count = 1) {
    std::unique_lock lock(m_mutex);
    std::optional<Timer> found;
    m_changed.wait_for(lock, watchdog, [&] {
      for (auto& [id, timer] : m_timers) {
        if (timer.subtype == subtype && timer.armed && total(subtype) >= count) {
          found = timer;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::optional<Timer> find(uint16_t subtype) {
    std::lock_guard lock(m_mutex);
    for (auto& [id, timer] : m_timers) {
      if (timer.subtype == subtype) return timer;
    }
    return std::nullopt;
  }
  // Posts the expiry of the timer of a subtype, as the timer service would.
  bool fire(uint16_t subtype) {
    ZvTimerId id = 0;
    int32_t queue = 0;
    {
      std::lock_guard lock(m_mutex);
      for (auto& [key, timer] : m_timers) {
        if (timer.subtype == subtype) {
          id = key;
          queue = timer.queue;
          if (!timer.aligned) timer.armed = false;
        }
      }
    }
    if (id == 0) return false;
    return Zv_Vos_MsgQueueSend(queue, kzv_msg_timer, subtype, 0, &id, sizeof id) == kzv_ok;
  }
  uint32_t arms(uint16_t subtype) {
    std::lock_guard lock(m_mutex);
    return total(subtype);
  }

 private:
  ZvStatus arm(ZvTimerId id, bool aligned, uint32_t value) {
    {
      std::lock_guard lock(m_mutex);
      auto it = m_timers.find(id);
      if (it == m_timers.end()) return kzv_invalid_handle;
      it->second.armed = true;
      it->second.aligned = aligned;
      it->second.value = value;
      ++m_arms[it->second.subtype];
    }
    m_changed.notify_all();
    return kzv_ok;
  }
  uint32_t total(uint16_t subtype) { return m_arms[subtype]; }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<ZvTimerId, Timer> m_timers;
  std::map<uint16_t, uint32_t> m_arms;
  ZvTimerId m_last = 0;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { finish(); }

  void start(appmgr::BridgeLauncher* launcher = nullptr, appmgr::BridgeApps* apps = nullptr,
             appmgr::BridgeInstaller* installer = nullptr,
             appmgr::BridgeScreenshots* screenshots = nullptr) {
    // A websocket service of the test's own, so no connection outlives its test.
    m_websocket_thread = std::thread([this] { m_websockets.run(); });
    m_client = Zv_Vos_MsgQueueCreate("dbclient", 64, 24);
    ASSERT_GT(m_client, 0);
    m_bridge = std::make_unique<appmgr::DeveloperBridge>(
        vos::Context::the().queues(),
        appmgr::BridgeNeighbours{m_clock, m_timers, m_websockets, launcher, apps, installer,
                                 screenshots, nullptr, m_max_upload},
        m_repl);
    ASSERT_GT(m_bridge->open(), 0);
    ASSERT_EQ(m_bridge->register_client(m_client), kzv_ok);
    m_thread = std::thread([this] { m_bridge->run(); });
  }

  void finish() {
    if (m_bridge) {
      (void)m_bridge->disconnect();
      wait_state(kzv_devbridge_disconnected);
      m_bridge->stop();
      if (m_thread.joinable()) m_thread.join();
      (void)m_bridge->unregister_client(m_client);
    }
    // The service stops before the bridge goes: the bridge's socket records stay valid until
    // the service itself is destroyed, after the bridge.
    if (m_websocket_thread.joinable()) {
      m_websockets.stop();
      m_websocket_thread.join();
    }
    m_bridge.reset();
    if (m_client > 0) (void)Zv_Vos_MsgQueueDelete(m_client);
    m_client = 0;
  }

  // Waits for state notices until the bridge is in `state`.
  bool wait_state(int32_t state) {
    const auto deadline = std::chrono::steady_clock::now() + watchdog;
    while (m_bridge->state() != state) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ZvVosQueueMsg notice{};
      (void)vos::receive(m_client, 100, notice);
    }
    return true;
  }

  std::string relay_url() const {
    return "ws://127.0.0.1:" + std::to_string(m_relay.port()) + "/dbridge/";
  }

  // The bridge connected to the fake relay (state 3).
  void connect_to_relay() {
    ASSERT_TRUE(m_relay.listen());
    ASSERT_EQ(m_bridge->set_url(relay_url().c_str()), kzv_ok);
    ASSERT_EQ(m_bridge->connect(), kzv_ok);
    ASSERT_TRUE(m_relay.accept(watchdog));
    ASSERT_TRUE(m_relay.read_request(watchdog));
    ASSERT_TRUE(m_relay.accept_upgrade());
    ASSERT_TRUE(wait_state(kzv_devbridge_connected));
  }

  // Sends a request and returns the first message that answers it (notifications and the
  // system's own requests before it are kept in m_other).
  std::string call(const std::string& request) {
    EXPECT_TRUE(m_relay.send_text(request));
    return next_answer();
  }
  std::string next_answer() {
    for (;;) {
      const auto text = m_relay.read_text(watchdog);
      if (!text) return "(no answer)";
      if (text->find("\"method\"") != std::string::npos) {
        m_other.push_back(*text);
        continue;
      }
      return *text;
    }
  }
  // The next message of the system's own (a notification or request).
  std::string next_sent() {
    if (!m_other.empty()) {
      std::string first = m_other.front();
      m_other.erase(m_other.begin());
      return first;
    }
    return m_relay.read_text(watchdog).value_or("(nothing)");
  }

  // "initialize" answered and the bridge initialized (state 4).
  void initialize_bridge() {
    connect_to_relay();
    const std::string answer =
        call(R"({"jsonrpc":"2.0","method":"initialize","params":{},"id":1})");
    ASSERT_NE(answer.find("\"result\""), std::string::npos) << answer;
    ASSERT_TRUE(wait_state(kzv_devbridge_initialized));
  }

  BridgeTree m_tree;  // first: the rest is built on its context
  uint64_t m_max_upload = appmgr::max_bundle_length;  // set before start() to shrink it
  FakeClock m_clock;
  FakeTimers m_timers;
  appmgr::JsRepl m_repl;
  RawWsPeer m_relay;
  std::vector<std::string> m_other;
  int32_t m_client = 0;
  ws::WebSocketService m_websockets;
  std::thread m_websocket_thread;
  std::unique_ptr<appmgr::DeveloperBridge> m_bridge;
  std::thread m_thread;
};

}  // namespace zv::test
