// Files between the front end and an app end to end: a raw websocket front end on loopback,
// the control server of this process and a file transfer over a temporary file tree.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "appmgr/filexfer/app_file_transfer.h"
#include "appmgr/filexfer/filexfer_control_hooks.h"
#include "base/msg_types.h"
#include "host/simcontrol/sim_control.h"
#include "host/simcontrol/sim_control_appcomm.h"
#include "host/simcontrol/sim_control_services.h"
#include "support/services/named_queue.h"
#include "services/appdata/app_data.h"
#include "support/host/control_server_threads.h"
#include "support/host/raw_ws_peer.h"
#include "support/base/temp_tree.h"
#include "support/base/vos_test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr auto s_watchdog = 10s;
constexpr uint32_t app = 5;
constexpr const char* app_uuid = "00000005-0000-4000-8000-000000d4e9a2";
constexpr uint64_t app_build = 0xFF;

ZvStatus uuid_of(uint32_t app_id, ZvUuid* out) {
  if (app_id != app) return kzv_not_found;
  // Zvutil_Uuid_FromString answers 1 for success and not with a ZvStatus, so its result is
  // translated here.
  return Zvutil_Uuid_FromString(app_uuid, out) == 1 ? kzv_ok : kzv_error;
}
ZvStatus build_of(uint32_t app_id, uint64_t* out) {
  if (app_id != app) return kzv_not_found;
  *out = app_build;
  return kzv_ok;
}
ZvStatus name_of(uint32_t, char* out) {
  // The quotes in the name have to be escaped in JSON; the outbound test expects a backslash
  // before each of them.
  std::snprintf(out, zv::appmgr::app_name_size, "Photo \"Sync\"");
  return kzv_ok;
}
constexpr zv::appmgr::AppIdentity identity{uuid_of, build_of, build_of, name_of};

ZvStatus local_id_of(const zv::simcontrol::Uuid& uuid, uint32_t* out) {
  ZvUuid expected{};
  if (Zvutil_Uuid_FromString(app_uuid, &expected) != 1 ||
      std::memcmp(uuid.data(), expected.bytes, 16) != 0) {
    return kzv_not_found;
  }
  *out = app;
  return kzv_ok;
}

class FileTransferFrontEndTest : public zv::test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    ASSERT_TRUE(m_server.up());
    m_port = m_server.port();
    std::filesystem::create_directories(host("apps"));
    m_transfer.set_identity(&identity);
    ASSERT_EQ(m_transfer.outgoing_init(), kzv_ok);
    m_hooks.app_local_id = local_id_of;
    m_hooks.app_build_id = build_of;
    zv::appmgr::fill_file_transfer_hooks(m_hooks);
    Zv_SimControl_SetServices(&m_hooks);
    // The app's own queue, made as the app.
    m_app_queue = std::make_unique<zv::test::NamedQueue>("xfer fe app");
    ASSERT_EQ(m_transfer.register_queue(m_app_queue->handle(), app), kzv_ok);
    ASSERT_TRUE(m_client.connect(m_port, "/", s_watchdog));
    // Answered: the server has taken this front end as its client.
    ASSERT_NE(call("ping", "{}", 99).find(R"("code":-32601)"), std::string::npos);
  }
  void TearDown() override {
    // The server was given the address of m_hooks, so it is withdrawn first, while the hooks, the
    // queue and the tree still exist.
    Zv_SimControl_SetServices(nullptr);
    m_app_queue.reset();
    TempTree::TearDown();
  }

  std::string call(const std::string& method, const std::string& params, int id = 1) {
    const std::string request = R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" +
                                params + R"(,"id":)" + std::to_string(id) + "}";
    EXPECT_TRUE(m_client.send_text(request));
    // The next text to arrive is taken as the answer without comparing ids, so nothing else may be
    // on its way. On a timeout the placeholder text fails the comparison in the test instead of an
    // empty optional being read.
    return m_client.read_text(s_watchdog).value_or("(no answer)");
  }

  static std::string app_ref() {
    return std::string(R"({"uuid":")") + app_uuid + R"(","buildID":"00000000000000FF"})";
  }

  zv::services::AppDataStore m_app_data;
  zv::appmgr::AppFileTransfer m_transfer{m_app_data, Zv_SimControl_OnOutboundFile};
  zv::appmgr::AppFileTransfer::Install m_transfer_installed{m_transfer};
  std::unique_ptr<zv::test::NamedQueue> m_app_queue;
  zv::simcontrol::Services m_hooks{};
  // Stopped before the transfer and hooks its threads reach go away.
  zv::test::ControlServerThreads m_server;
  uint16_t m_port = 0;
  zv::test::RawWsPeer m_client;
};

TEST_F(FileTransferFrontEndTest, FrontEndFileIsStagedForTheApp) {
  const std::string outside = extra_dir("zv_fe_file") + "/notes.txt";
  write_file(outside, "from the phone");
  const std::string params = R"({"app":)" + app_ref() + R"(,"filename":"notes.txt","path":")" +
                             outside + R"("})";
  EXPECT_EQ(call("appcomm.file", params), R"({"jsonrpc":"2.0","result":null,"id":1})");
  EXPECT_EQ(read_file(host("apps/5/stage/notes.txt")), "from the phone");
  // No waiting is needed: the file is staged and announced before the server answers.
  const auto messages = m_app_queue->drain();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, kzv_msg_appfiletransfer);
  EXPECT_EQ(messages[0].subtype, 0);

  // A name that would leave the transfer folder is refused before anything is copied.
  const std::string escape = R"({"app":)" + app_ref() +
                             R"(,"filename":"../notes.txt","path":")" + outside + R"("})";
  EXPECT_EQ(call("appcomm.file", escape, 2),
            R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"Name field invalid"},"id":2})");
}

TEST_F(FileTransferFrontEndTest, StagedFileGoesToTheFrontEndAndItsAnswerCompletesIt) {
  write_file(host("apps/5/private/data/log.csv"), "a,b,c");
  uint16_t id = 0;
  ASSERT_EQ(m_transfer.stage("/private/data/log.csv", "log.csv", &id, app), kzv_ok);

  const auto request = m_client.read_text(s_watchdog);
  ASSERT_TRUE(request.has_value());
  // The path sent out is the host's own, not the /system/approot form that stage() reports.
  const std::string expected_params =
      std::string(R"("params":{"app":{"uuid":")") + app_uuid +
      R"(","buildID":"00000000000000FF","name":"Photo \"Sync\""},"path":")" +
      host("apps/5/outgoing/stage/log.csv") + R"(","filename":"log.csv"})";
  EXPECT_NE(request->find(R"("method":"appcomm.file")"), std::string::npos) << *request;
  EXPECT_NE(request->find(expected_params), std::string::npos) << *request;
  const size_t id_at = request->find(R"("id":)");
  ASSERT_NE(id_at, std::string::npos);
  // Takes what stands between the id key and the closing brace, so "id":7} gives 7. The 5 skips
  // the key with its quotes and colon; "uuid": is no match, because the search includes the quote
  // before id.
  const std::string request_id = request->substr(id_at + 5, request->find('}', id_at) - id_at - 5);

  // An error answer leaves the file staged; a result completes it.
  ASSERT_TRUE(m_client.send_text(R"({"jsonrpc":"2.0","error":{"code":1,"message":"no"},"id":)" +
                                 request_id + "}"));
  ASSERT_TRUE(m_client.send_text(R"({"jsonrpc":"2.0","result":null,"id":)" + request_id + "}"));
  std::vector<std::pair<uint32_t, uint16_t>> events;
  // The answers are handled on the server's threads, so the queue is polled. Each drain empties
  // it, hence events gathers across the polls until both have come: 1 for the error, 2 for the
  // result.
  EXPECT_TRUE(zv::test::eventually([&] {
    for (const ZvVosQueueMsg& message : m_app_queue->drain()) {
      uint32_t event = 0;
      uint16_t file_id = 0;
      std::memcpy(&event, message.payload, 4);
      std::memcpy(&file_id, message.payload + 4, 2);
      events.emplace_back(event, file_id);
    }
    return events.size() >= 2;
  }));
  EXPECT_FALSE(std::filesystem::exists(host("apps/5/outgoing/stage/log.csv")));
  EXPECT_EQ(events, (std::vector<std::pair<uint32_t, uint16_t>>{{1, id}, {2, id}}));
}

}  // namespace
