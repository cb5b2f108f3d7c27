/*
 * Work moves only when a test asks for it. Store jobs collect in the host double until run_jobs()
 * feeds them to the store, and endpoint messages wait in a real queue until drain() takes them out
 * for inspection or deliver() passes them to the endpoints. SetUp() creates that queue before it
 * initialises the switchboard's parts, and TearDown() shuts the router down before deleting it.
 */
#pragma once
// A switchboard on a fresh temporary file tree, with a clock and timers the test controls, a
// real queue for the endpoints, and the store's jobs run when the test says so.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "base/fs/vfs.h"
#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "support/services/record_builder.h"
#include "services/switchboard/switchboard.h"
#include "services/switchboard/switchboard_paths.h"
#include "support/base/temp_tree.h"

namespace zv::test {

// Calls are recorded for the test to inspect. phone_answer and launch_answer are what the
// switchboard gets back, so a test sets them before the call it wants to steer.
class FakeSwitchboardHost final : public zv::services::SwitchboardHost {
 public:
  uint64_t now_ms() override { return now; }
  int32_t service_queue() override { return queue; }
  ZvStatus post_store_job(uint16_t subtype) override {
    jobs.push_back(subtype);
    return kzv_ok;
  }
  ZvStatus store_timer_create() override { return kzv_ok; }
  ZvStatus store_timer_start_daily() override { return kzv_ok; }
  ZvStatus scheduler_timer_create() override { return kzv_ok; }
  ZvStatus scheduler_timer_start(uint32_t milliseconds) override {
    armed_ms.push_back(milliseconds);
    return kzv_ok;
  }
  // Stays true after the first start, since nothing here takes entries out; a test clears armed_ms
  // to make the timer look idle.
  bool scheduler_timer_armed() override { return !armed_ms.empty(); }
  int send_to_phone(const uint8_t* data, uint32_t length) override {
    // Copied by length, so zero bytes inside the message survive.
    sent.emplace_back(reinterpret_cast<const char*>(data), length);
    return phone_answer;
  }
  int launch_app(const uint8_t*, uint32_t, const char* name) override {
    launched.emplace_back(name);
    return launch_answer;
  }

  uint64_t now = 0;
  int32_t queue = 0;
  std::deque<uint16_t> jobs;
  std::vector<uint32_t> armed_ms;
  std::vector<std::string> sent;
  std::vector<std::string> launched;
  int phone_answer = 0;
  int launch_answer = 9;
};

struct Received {
  uint16_t subtype;
  ZvSwbEndpointMsg message;
};

class SwitchboardTest : public TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    // A local static, so the initialisation runs once per process however many tests use this
    // fixture.
    static const bool initialised = [] {
      Zv_Vos_Init();
      return true;
    }();
    static_cast<void>(initialised);
    act_as(kzv_app_id_system);
    // Whole seconds scaled to milliseconds; the value then stands still until a test changes it.
    m_host.now = static_cast<uint64_t>(std::time(nullptr)) * 1000;
    m_queue = Zv_Vos_MsgQueueCreate("swbTestQ", 64, 48);
    ASSERT_GT(m_queue, 0);
    m_host.queue = m_queue;
    ASSERT_EQ(m_board.router().router_init(), kzv_ok);
    ASSERT_EQ(m_board.scheduler().scheduler_init(), kzv_ok);
    ASSERT_EQ(m_board.store().store_init(), kzv_ok);
    ASSERT_EQ(m_board.data_access().data_access_init(), kzv_ok);
  }
  void TearDown() override {
    static_cast<void>(m_board.router().router_shutdown());
    static_cast<void>(Zv_Vos_MsgQueueDelete(m_queue));
    TempTree::TearDown();
  }

  // Runs the store jobs posted so far (and those they post), as the service thread would.
  void run_jobs() {
    while (!m_host.jobs.empty()) {
      // Copied and popped before the handler runs, because the handler may post further jobs to
      // this same deque.
      const uint16_t job = m_host.jobs.front();
      m_host.jobs.pop_front();
      m_board.store().handle_store_message(kzv_msg_switchboard_recordstore, job);
    }
  }

  // Everything the endpoints' queue holds.
  std::vector<Received> drain() {
    std::vector<Received> out;
    ZvVosQueueMsg message{};
    while (zv::vos::receive(m_queue, 0, message) == kzv_ok) {
      Received r{message.subtype, {}};
      // EXPECT, as ASSERT works only in functions returning void: an unexpected message fails the
      // test but the draining goes on.
      EXPECT_EQ(message.type, kzv_msg_switchboard_endpoint);
      EXPECT_EQ(message.payload_length, sizeof(ZvSwbEndpointMsg));
      std::memcpy(&r.message, message.payload, sizeof r.message);
      out.push_back(r);
    }
    return out;
  }

  // Hands every queued endpoint message to the endpoints, as the service thread would.
  void deliver() {
    // The queue is emptied before the first handler runs, so messages posted by the handlers wait
    // for the next deliver(). run_jobs(), by contrast, goes on until no job is left.
    for (const Received& r : drain()) {
      m_board.endpoints().handle_endpoint_msg(kzv_msg_switchboard_endpoint, r.subtype, 0,
                                              &r.message, sizeof r.message);
    }
  }

  static void put_file(const char* directory, const std::string& name, const std::string& bytes) {
    const std::string path = std::string(directory) + "/" + name;
    FILE* file = zv_vfs_fopen(path.c_str(), "wb");
    // A failed ASSERT leaves only this helper; the calling test is marked failed but carries on.
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  static bool has_file(const char* directory, uint32_t id) {
    // Files are named by the id in decimal: 0x40000001 is looked up as "1073741825".
    return file_exists(std::string(directory) + "/" + std::to_string(id));
  }
  static bool file_exists(const std::string& path) {
    struct stat status {};
    return zv_vfs_stat(path.c_str(), &status) == 0;
  }
  bool stored(uint32_t id) {
    int32_t count = 0;
    // Asks the store itself, where has_file() looks at the file tree. Only the call's success
    // matters, not the count.
    return m_board.store().get_ref_count(id, &count) == kzv_ok;
  }

  ZvStatus write(uint32_t id, const std::string& bytes) {
    return m_board.store().write_record(id, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                kzv_swb_client_mfgcmd);
  }

  FakeSwitchboardHost m_host;
  // Declared after m_host, which it is built on, so it is also destroyed before it.
  zv::services::Switchboard m_board{m_host};
  int32_t m_queue = 0;
};

}  // namespace zv::test
