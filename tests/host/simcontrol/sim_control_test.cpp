// The control server in this process, driven by a raw websocket client on loopback.
#include "host/simcontrol/sim_control.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "base/runtime/init_tracking.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "host/sensors/altimeter.h"
#include "host/sensors/body_presence.h"
#include "host/sensors/connected_gps.h"
#include "host/sensors/heart_rate.h"
#include "host/sensors/sensor_hub.h"
#include "host/simcontrol/sim_control_services.h"
#include "host/ws/websocket.h"
#include "support/base/vos_test_support.h"
#include "support/host/control_server_threads.h"
#include "support/host/raw_ws_peer.h"

namespace {

using namespace std::chrono_literals;
using zv::simcontrol::Services;
using zv::simcontrol::Uuid;
using zv::test::RawWsPeer;

// Upper bound for each connect, read and wait for end of stream. An answer that never comes then
// turns into a failed comparison instead of a test that hangs.
constexpr auto s_watchdog = 10s;

// Each test has a server of its own: its front end, frame state, services and devices start
// fresh.
class SimControlTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can take a running server, a
  // real port and a connected client for granted. Being connected does not yet mean that the
  // control thread has taken the client in; a test that depends on that first exchanges one
  // request and answer.
  void SetUp() override {
    ASSERT_TRUE(m_server.up());
    ASSERT_NE(m_server.port(), 0);
    ASSERT_TRUE(m_client.connect(m_server.port(), "/", s_watchdog));
  }

  // Takes the next text message as the answer to this request, so a test must have read earlier
  // answers before it calls this. The failure is an EXPECT because gtest's ASSERT macros cannot be
  // used in a function that returns a value; a missing answer comes back as "(no answer)", which
  // matches no expected text.
  std::string call(const std::string& request) {
    EXPECT_TRUE(m_client.send_text(request));
    return m_client.read_text(s_watchdog).value_or("(no answer)");
  }
  // A test's service table lives in the test's body: the server lets go of it first.
  void TearDown() override { Zv_SimControl_SetServices(nullptr); }
  uint16_t port() const { return m_server.port(); }

  // Declared before the client, so it is destroyed after it: the front end's connection goes first
  // and the server's threads after that.
  zv::test::ControlServerThreads m_server;
  RawWsPeer m_client;
};

// Builds the whole answer text, member order included, since the tests compare complete strings.
// The id is pasted in as raw JSON: 1 gives "id":1, null stands for a request whose id is absent or
// unusable, and a string id has to bring its own quotes. The message is not escaped either.
std::string error_text(int code, const std::string& message, const std::string& id) {
  return R"({"jsonrpc":"2.0","error":{"code":)" + std::to_string(code) + R"(,"message":")" +
         message + R"("},"id":)" + id + "}";
}

// A test's server goes away whole: its front end is let go, its queues are freed, and the
// next server of the same process starts clean and answers.
TEST(SimControlStop, StopLetsTheFrontEndGoAndFreesTheQueuesForTheNextServer) {
  {
    // The inner block ends the first server and its peer before the second server is made, as both
    // register queues under the same names in this process.
    zv::test::ControlServerThreads server;
    ASSERT_TRUE(server.up());
    RawWsPeer front_end;
    ASSERT_TRUE(front_end.connect(server.port(), "/", s_watchdog));
    ASSERT_TRUE(front_end.send_text(R"({"jsonrpc":"2.0","method":"no.such","id":1})"));
    // The answer shows that the server has taken the connection in, so the client count read next
    // does not race with the accept.
    ASSERT_EQ(front_end.read_text(s_watchdog), error_text(-32601, "Method Not Found", "1"));
    EXPECT_EQ(Zv_SimControl_GetClientCount(), 1u);
    // Stopped by hand and not by the destructor, while the peer is still connected, so that the
    // end of its connection and the cleared state can be observed.
    server.stop();
    EXPECT_TRUE(front_end.wait_eof(s_watchdog));
    EXPECT_EQ(Zv_SimControl_GetClientCount(), 0u);
    EXPECT_EQ(Zv_SimControl_GetFrameState(), kzv_simcontrol_no_front_end);
    // Ids of live queues are positive, so zero or less means that the name is no longer
    // registered.
    EXPECT_LE(Zv_Vos_MsgQueueFindByName("SimControl"), 0);
    EXPECT_LE(Zv_Vos_MsgQueueFindByName("SimControlNotif"), 0);
    EXPECT_LE(Zv_SimControl_GetNotificationQueue(), 0);
  }
  // A queue or client count left behind by the first server would show here, either as a failed
  // start or as a count other than 1 at the end.
  zv::test::ControlServerThreads next;
  ASSERT_TRUE(next.up());
  RawWsPeer front_end;
  ASSERT_TRUE(front_end.connect(next.port(), "/", s_watchdog));
  ASSERT_TRUE(front_end.send_text(R"({"jsonrpc":"2.0","method":"no.such","id":2})"));
  EXPECT_EQ(front_end.read_text(s_watchdog), error_text(-32601, "Method Not Found", "2"));
  EXPECT_EQ(Zv_SimControl_GetClientCount(), 1u);
}

// The params member has to be there even when empty: the same request without it is answered with
// Invalid Params in other tests. The answer is compared in full because a front end reads the
// screen size and the sensors it may simulate from it.
TEST_F(SimControlTest, InitializeAnswersTheCapabilitiesAndStartsTheFrames) {
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"initialize","params":{},"id":1})"),
            R"({"jsonrpc":"2.0","result":{"displayDimensions":{"w":348,"h":250},)"
            R"("capabilities":{"protocol":{"maxMessageSize":524288},"display":)"
            R"({"imageFormat":"ARGB8888","variableBrightness":true,"onOff":true},"gps":true,)"
            R"("barometer":true,"accelerometer":true,"gyroscope":true,"orientation":true,)"
            R"("hrm":true,"bodypresence":true}},"id":1})");
  EXPECT_EQ(Zv_SimControl_GetFrameState(), kzv_simcontrol_frames_streamed);
  // One full screen at the announced size and format: 348 * 250 pixels * 4 bytes for ARGB8888 =
  // 348000 bytes.
  const std::string frame(348000, '\x7f');
  Zv_SimControl_SendFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  const auto message = m_client.read_frame(s_watchdog);
  ASSERT_TRUE(message.has_value());
  // Opcode 2 is a binary websocket message. The payload is the bare pixels, with no header of the
  // server's in front.
  EXPECT_EQ(message->opcode, 2);
  EXPECT_EQ(message->payload, frame);
}

TEST_F(SimControlTest, FramesAFrontEndHasNotReadYetLeaveRoomForItsAnswers) {
  // The first 30 characters reach just into the result object, which is enough to tell success
  // from an error without repeating the capabilities here.
  ASSERT_EQ(call(R"({"jsonrpc":"2.0","method":"initialize","params":{},"id":1})").substr(0, 30),
            R"({"jsonrpc":"2.0","result":{"di)");
  // The front end reads nothing while frames pile up far beyond what may wait.
  const std::string frame(348000, '\x11');
  // Twice the number of sends that may be queued, so the queue would be full if every frame were
  // kept. The answer requested below must still find a place, and it follows the frames that did
  // go out on the same connection, so read_text has to get past those.
  for (uint32_t i = 0; i < 2 * kzv_websocket_max_queued_sends; ++i) {
    Zv_SimControl_SendFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  }
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"no.such","id":2})"),
            error_text(-32601, "Method Not Found", "2"));
}

TEST_F(SimControlTest, MessagesTheServerCannotHandleGetStandardErrors) {
  struct Case {
    const char* request;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"no.such","params":{},"id":3})",
       error_text(-32601, "Method Not Found", "3")},
      {R"({"jsonrpc":"2.0","method":"input.button","params":{}})",
       error_text(-32601, "Method Not Found", "null")},
      {R"({"jsonrpc":"2.0","method":"initialize)", error_text(-32700, "Parse Error", "null")},
      {R"({"jsonrpc":"2.0","result":5})", error_text(-32603, "Response missing id", "null")},
      {R"({"jsonrpc":"2.0","method":"initialize","id":4})",
       error_text(-32602, "Invalid Params", "4")},
      {R"({"jsonrpc":"2.0","method":"input.touch","params":{"state":"tap"},"id":5})",
       error_text(-32603, "Internal Error", "5")},
      // An empty message is malformed like any other.
      {"", error_text(-32700, "Parse Error", "null")},
      // Ids and methods are taken whole, and what comes back is valid UTF-8.
      {R"({"jsonrpc":"2.0","id":"\udc00","method":"apps.statos","params":{}})",
       error_text(-32601, "Method Not Found", "\"\xEF\xBF\xBD\"")},
      {R"({"jsonrpc":"2.0","id":[1,2],"method":"apps.status","params":{}})",
       error_text(-32600, "Invalid Request", "null")},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"apps.status","params":{}})",
       error_text(-32600, "Invalid Request", "null")},
      {R"({"jsonrpc":"2.0","method":"initialize\u0000x","params":{},"id":"ab\u0000cd"})",
       error_text(-32601, "Method Not Found", R"("ab\u0000cd")")},
  };
  // The cases share one connection, so a malformed message must neither close it nor produce a
  // second answer; either would make the next case fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(call(c.request), c.answer);
  }
}

TEST_F(SimControlTest, EachBadParameterIsAnsweredWithItsText) {
  struct Case {
    const char* method;
    const char* params;
    const char* message;
  };
  // The order of checks decides which text is sent when several fields are bad: touch looks at
  // state, then location, then x, then y. No service table is set, so these answers also show that
  // parameters are judged before a service is looked up. Numbers travel as strings and must be
  // plain decimals: C's strtod would accept "nan" and "0x1p-1" (0.5), but both are refused here.
  // An authorization is checked even when no uri is given.
  const Case cases[] = {
      {"input.touch", R"({})", "State field missing or too long"},
      {"input.touch", R"({"state":"down"})", "Location field missing or too long"},
      {"input.touch", R"({"state":"down","location":{"y":"1"}})",
       "Location x field missing or too long"},
      {"input.touch", R"({"state":"down","location":{"x":"1"}})",
       "Location y field missing or too long"},
      {"input.touch", R"({"state":"down","location":{"x":"99999","y":"1"}})",
       "Location x field not a valid number"},
      {"input.button", R"({"pressed":"true"})", "Button field missing or too long"},
      {"input.button", R"({"button":"left","pressed":"true"})", "Invalid button identifier"},
      {"input.button", R"({"button":"up"})", "Pressed field missing or too long"},
      {"input.button", R"({"button":"up","pressed":"yes"})", "Invalid pressed state"},
      {"app.start", R"({})", "App field missing or too long"},
      {"app.stop", R"({"app":{"buildID":"1"}})", "App uuid field missing or too long"},
      {"app.uninstall", R"({"app":{"uuid":"not-a-uuid","buildID":"1"}})",
       "App uuid field invalid"},
      {"display.update", R"({})", "on field missing or too long"},
      {"display.update", R"({"on":"maybe"})", "on field must be true or false"},
      {"power.update", R"({"chargerState":"charging"})", "chargeLevel field missing or too long"},
      {"power.update", R"({"chargeLevel":"0.5"})", "chargerState field missing or too long"},
      {"power.update", R"({"chargeLevel":"nan","chargerState":"charging"})",
       "chargeLevel field not a valid number"},
      {"power.update", R"({"chargeLevel":"0x1p-1","chargerState":"charging"})",
       "chargeLevel field not a valid number"},
      {"power.update", R"({"chargeLevel":"0.5","chargerState":"full"})",
       "chargerState field not a valid state"},
      {"power.update", R"({"chargeLevel":"1.5","chargerState":"charging"})",
       "chargeLevel must be in [0, 1]"},
      {"power.update", R"({"chargeLevel":"256","chargerState":"charging"})",
       "chargeLevel must be in [0, 1]"},
      {"power.update", R"({"chargeLevel":"-0.01","chargerState":"charging"})",
       "chargeLevel must be in [0, 1]"},
      // An authorization that could add a header line to the relay handshake.
      {"devbridge.connect", R"({"uri":"ws://127.0.0.1:1/","authorization":"Bearer x\r\nX-Injected: 1"})",
       "authorization field invalid"},
      {"devbridge.connect", R"({"authorization":"Bearer\tx"})", "authorization field invalid"},
      {"appcomm.messaging.status", R"({})", "Status field missing or too long"},
      {"appcomm.messaging.status", R"({"status":"ajar"})",
       "Status field must be 'open' or 'closed'"},
      {"appcomm.messaging.status", R"({"status":"closed"})", "Error field missing or too long"},
      {"appcomm.messaging.status", R"({"status":"closed","error":"gone"})",
       "Error field not valid"},
  };
  // Raised before each request, so the cases use 101, 102 and so on. An answer that belongs to an
  // earlier case cannot pass for the current one.
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    const std::string request = R"({"jsonrpc":"2.0","method":")" + std::string(c.method) +
                                R"(","params":)" + c.params + R"(,"id":)" +
                                std::to_string(++id) + "}";
    EXPECT_EQ(call(request), error_text(-32602, c.message, std::to_string(id)));
  }
}

TEST_F(SimControlTest, UnknownMethodsAreLoggedWithoutTheAuthorizationTheyCarry) {
  struct Case {
    std::string request;
    std::string answer;
    const char* log_line;
  };
  // The member name starts with a capital here, so a search for the lower-case name alone would
  // let the token through to the log.
  const std::string params = R"({"uri":"ws://relay","Authorization":"Bearer s3cret-token"})";
  const Case cases[] = {
      // A misspelt method, and the right one sent without an id (a notification).
      {R"({"jsonrpc":"2.0","method":"devbridge.conect","params":)" + params + R"(,"id":5})",
       error_text(-32601, "Method Not Found", "5"), "Unknown request method: devbridge.conect"},
      {R"({"jsonrpc":"2.0","method":"devbridge.connect","params":)" + params + "}",
       error_text(-32601, "Method Not Found", "null"),
       "Unknown notification method: devbridge.connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // gtest redirects the standard output of the whole process, so lines logged by the server's
    // threads are caught too. Only one capture may be active at a time; that is why nothing
    // between here and the matching GetCapturedStdout may leave the loop body early.
    testing::internal::CaptureStdout();
    // The line is logged before the answer is sent.
    const std::string answer = call(c.request);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, c.answer);
    // Finding the log line first gives the next check its meaning: the token is absent from a line
    // that was really written, not from an empty capture.
    EXPECT_NE(output.find(c.log_line), std::string::npos) << output;
    EXPECT_EQ(output.find("s3cret"), std::string::npos) << output;
  }
}

TEST_F(SimControlTest, PeerTextIsLoggedEscapedCutAndWithoutSecrets) {
  struct Case {
    std::string request;
    std::string logged;     // what the log line must show
    std::string forbidden;  // what must not reach the log
  };
  // Makes the parameters 100008 bytes long: 6 for {"a":", 100000 letters and 2 for the closing
  // quote and brace. The cut at 256 keeps those 6 bytes and 250 letters, so a run of 250 must be
  // in the log and a run of 251 must not.
  const std::string big(100000, 'p');
  const Case cases[] = {
      // A method and parameters that try to write log lines and terminal commands of their own.
      {R"({"jsonrpc":"2.0","method":"x\r\n[E][00:00:00.000][] forged\u001b[2J","id":1})",
       R"(Unknown request method: x\r\n[E][00:00:00.000][] forged\x1b[2J (null))",
       "\n[E][00:00:00.000][] forged"},
      {std::string(R"({"jsonrpc":"2.0","method":"no.such","params":{"a":"1)") +
           "\n[W] fake\x1b[0m" + R"("},"id":2})",
       R"(Unknown request method: no.such {"a":"1\n[W] fake\x1b[0m"})", "\n[W] fake"},
      // Parameters are cut at 256 bytes and their full length given.
      {R"({"jsonrpc":"2.0","method":"no.such","params":{"a":")" + big + R"("},"id":3})",
       R"(Unknown request method: no.such {"a":")" + std::string(250, 'p') + "... (100008 bytes)",
       std::string(251, 'p')},
      // Secrets are judged by their names once unescaped, in any case, at any depth.
      {R"({"jsonrpc":"2.0","method":"no.such","params":{"\u0061uthorization":"Bearer S3CRET"},"id":4})",
       "no.such (withheld: holds an authorization)", "S3CRET"},
      {R"({"jsonrpc":"2.0","method":"no.such","params":{"x":{"AUTHORI\u005aATION":"S3CRET"}},"id":5})",
       "no.such (withheld: holds an authorization)", "S3CRET"},
      {R"({"jsonrpc":"2.0","method":"no.such","params":{"Authorization":"S3CRET"}})",
       "Unknown notification method: no.such (withheld: holds an authorization)", "S3CRET"},
  };
  for (const Case& c : cases) {
    // One request is over 100 KB, so traces and failure output are cut to stay readable.
    SCOPED_TRACE(c.request.substr(0, 120));
    testing::internal::CaptureStdout();
    // The line is logged before the answer is sent.
    const std::string answer = call(c.request);
    const std::string output = testing::internal::GetCapturedStdout();
    // Only the code is looked for: the ids differ and one case has none. It shows that a request
    // with hostile or withheld text is still answered as an unknown method.
    EXPECT_NE(answer.find("-32601"), std::string::npos) << answer;
    EXPECT_NE(output.find(c.logged), std::string::npos) << output.substr(0, 600);
    EXPECT_EQ(output.find(c.forbidden), std::string::npos) << output.substr(0, 600);
  }
}

TEST_F(SimControlTest, RequestsForServicesNotBuiltAnswerNotAvailable) {
  // Without a service table a recognised method is told apart from an unknown one: it gets -32603
  // with its own text, not -32601. The first request carries valid parameters, so nothing but the
  // absent service can refuse it. Unlike initialize, apps.status needs no params member.
  const char* requests[] = {
      R"({"jsonrpc":"2.0","method":"display.update","params":{"on":"true"},"id":7})",
      R"({"jsonrpc":"2.0","method":"apps.status","id":7})",
      R"({"jsonrpc":"2.0","method":"sensor.update","params":{"sensor":"hrm","readings":[]},"id":7})",
      R"({"jsonrpc":"2.0","method":"devbridge.connect","params":{},"id":7})",
  };
  for (const char* request : requests) {
    SCOPED_TRACE(request);
    EXPECT_EQ(call(request), error_text(-32603, "Not available in this build", "7"));
  }
}

// Services that record what the requests asked of them.
struct Recorded {
  // 99 is a value that no request in these tests produces, so it means the hook has not run. Zero
  // would not do for the charger state, because "disconnected" arrives as 0.
  uint32_t button = 99;
  bool pressed = false;
  uint32_t charger_state = 99;
  bool charger_connected = false;
  uint16_t level = 0;
  uint32_t stopped = 0;
  std::string delivered;
};
// The hooks are lambdas without captures, so what they see has to go to an object outside them. It
// outlives the single test, which is why it must be reset before use.
Recorded s_recorded;

// Clears what an earlier test recorded, then returns a table by value. Zv_SimControl_SetServices
// is given a pointer, so the caller keeps the table in a local variable for as long as requests
// are made. Hooks not assigned here keep the empty value from Services{}.
Services recording_services() {
  s_recorded = Recorded{};
  Services services{};
  services.inject_button = [](uint32_t button, bool pressed) {
    s_recorded.button = button;
    s_recorded.pressed = pressed;
    return kzv_ok;
  };
  services.charger_set_state = [](uint32_t state, bool connected) {
    s_recorded.charger_state = state;
    s_recorded.charger_connected = connected;
    return kzv_ok;
  };
  // Records before it judges, so a level that should have been stopped by the parameter check
  // would leave a trace: "1.5" let through as 150 would be seen in the recorded level.
  services.battery_set_level = [](uint16_t level) {
    s_recorded.level = level;
    return level <= 100 ? kzv_ok : kzv_invalid_param;
  };
  // Knows one app and looks at a single byte. In 0000002a-0000-... the first four bytes are 00 00
  // 00 2a, so index 3 holds 0x2a; the uuid beginning 0000002b is not found.
  services.app_local_id = [](const Uuid& uuid, uint32_t* local_id) {
    if (uuid[3] != 0x2a) return kzv_not_found;
    *local_id = 5;
    return kzv_ok;
  };
  // 255 is FF in hexadecimal, the form in which requests give a build id. "FF" and
  // "00000000000000FF" therefore match, while "FE" (254) does not.
  services.app_build_id = [](uint32_t, uint64_t* build_id) {
    *build_id = 255;
    return kzv_ok;
  };
  // Reports not found although the app is installed. That lets a request pass all reference checks
  // and still end in the answer for an app that is not running, with the local id recorded on the
  // way.
  services.app_stop = [](uint32_t local_id) {
    s_recorded.stopped = local_id;
    return kzv_not_found;
  };
  services.appcomm_file = [](uint32_t, const char*, const char*) { return kzv_ok; };
  services.appcomm_get_session_state = [](uint32_t* state) {
    *state = 2;
    return kzv_ok;
  };
  // Copied by length and not as a C string, so a zero byte in a payload would not cut the recorded
  // message short.
  services.appcomm_deliver = [](const uint8_t* bytes, uint32_t length) {
    s_recorded.delivered.assign(reinterpret_cast<const char*>(bytes), length);
    return kzv_ok;
  };
  return services;
}

TEST_F(SimControlTest, ValidRequestsReachTheirServices) {
  const Services services = recording_services();
  Zv_SimControl_SetServices(&services);
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"input.button","params":{"button":"back","pressed":"true"},"id":8})"),
            R"({"jsonrpc":"2.0","result":null,"id":8})");
  // The button name is translated before the hook sees it: "back" arrives as 1.
  EXPECT_EQ(s_recorded.button, 1u);
  EXPECT_TRUE(s_recorded.pressed);
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"power.update","params":{"chargeLevel":"0.5","chargerState":"charging"},"id":9})"),
            R"({"jsonrpc":"2.0","result":null,"id":9})");
  // "charging" is passed on as state 2 with the charger connected, and the fraction "0.5" as 50
  // percent.
  EXPECT_EQ(s_recorded.charger_state, 2u);
  EXPECT_TRUE(s_recorded.charger_connected);
  EXPECT_EQ(s_recorded.level, 50);
  // A level out of range is the front end's error: refused before anything is set.
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"power.update","params":{"chargeLevel":"1.5","chargerState":"disconnected"},"id":10})"),
            error_text(-32602, "chargeLevel must be in [0, 1]", "10"));
  // The refused request asked for "disconnected", which is state 0. Still finding 2 and 50 shows
  // that the level is checked before the charger is touched, so a bad request does not take effect
  // by half.
  EXPECT_EQ(s_recorded.charger_state, 2u);
  EXPECT_EQ(s_recorded.level, 50);
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"power.update","params":{"chargeLevel":"1","chargerState":"disconnected"},"id":11})"),
            R"({"jsonrpc":"2.0","result":null,"id":11})");
  EXPECT_EQ(s_recorded.charger_state, 0u);
  // The upper end of the range is allowed: "1" becomes 100.
  EXPECT_EQ(s_recorded.level, 100);
}

// The thread a hook ran on, by the name start-up gives it.
std::string current_thread_name() {
  // Linux limits a thread name to 16 bytes with its terminator, and pthread_getname_np wants room
  // for that much. Zeroed first, so a failed call gives an empty name.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// While false, it holds the apps_status hook, and with it the control thread, in a polling loop.
// Open by default, so a test that does not care about timing is answered at once.
std::atomic<bool> s_status_gate_open{true};
// Counted on entry to the hook, before the wait at the gate, so a test can tell that the control
// thread is now occupied.
std::atomic<int> s_status_calls{0};
// What the status hook saw in s_recorded.button after it passed the gate: 99 if no button had been
// injected by then, 1 if one had. -1 means the hook has not come that far.
std::atomic<int> s_buttons_seen_in_status{-1};
// A plain string written on a server thread. The test reads it after the answer to that request
// has arrived, when the hook has finished with it; the button thread's name below is handled the
// same way.
std::string s_status_thread;
std::string s_button_thread;

// Unlike recording_services this does not reset the shared state. A test sets s_recorded, the
// counters and the gate itself before it installs the table.
Services threads_services() {
  Services services{};
  services.inject_button = [](uint32_t, bool) {
    s_button_thread = current_thread_name();
    s_recorded.button = 1;
    return kzv_ok;
  };
  // A request that keeps the control thread busy until the test lets it go.
  services.apps_status = [](char* buffer, uint32_t size) {
    s_status_thread = current_thread_name();
    ++s_status_calls;
    while (!s_status_gate_open.load()) std::this_thread::sleep_for(1ms);
    s_buttons_seen_in_status = static_cast<int>(s_recorded.button);
    // The hook's text goes into the answer as JSON, not as a quoted string, so the front end
    // receives "result":[].
    std::snprintf(buffer, size, "[]");
    return kzv_ok;
  };
  return services;
}

// Sends button requests until one is answered on the websocket thread. The control thread
// counts a request of its own done only once its answer has left, so a request sent the moment
// that answer arrives may still find it busy, and is then rightly its to answer.
bool a_quick_request_is_answered_directly(const std::function<std::string(int)>& call_with_id) {
  // Each try has an id of its own, starting well above those the tests send themselves, so an
  // answer is matched to the try that asked for it.
  int id = 100;
  return zv::test::eventually([&] {
    // Cleared for each try; otherwise the name left by an earlier one could satisfy the check.
    s_button_thread.clear();
    const std::string answer = call_with_id(id);
    // Needs both the right answer and the right thread: an answer given by the control thread is
    // correct but leads to another try. The increment sits in the first operand, so it happens
    // whichever condition fails.
    return answer == R"({"jsonrpc":"2.0","result":null,"id":)" + std::to_string(id++) + "}" &&
           s_button_thread == "SimWebSocket";
  });
}

std::string button_request(int id) {
  return R"({"jsonrpc":"2.0","method":"input.button","params":{"button":"up","pressed":"true"},"id":)" +
         std::to_string(id) + "}";
}

TEST_F(SimControlTest, QuickRequestsAreAnsweredOnTheWebsocketThreadOthersOnTheControlThread) {
  s_recorded = Recorded{};
  const Services services = threads_services();
  Zv_SimControl_SetServices(&services);
  // The first request may come before the control thread has taken the connection in; it is
  // then that thread's to answer.
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"initialize","id":0})"),
            error_text(-32602, "Invalid Params", "0"));
  // A single attempt would not be reliable here, as the control thread may still be finishing the
  // initialize request whose answer was just read.
  EXPECT_TRUE(a_quick_request_is_answered_directly(
      [this](int id) { return call(button_request(id)); }));
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"apps.status","id":2})"),
            R"({"jsonrpc":"2.0","result":[],"id":2})");
  // rfind with position 0 is a test for a prefix, so a name that goes on after "SimControl" also
  // passes. "SimWebSocket" does not begin that way, which keeps the two threads apart.
  EXPECT_EQ(s_status_thread.rfind("SimControl", 0), 0u) << s_status_thread;
}

TEST_F(SimControlTest, QuickRequestWaitsForTheControlThreadsWorkBeforeIt) {
  s_recorded = Recorded{};
  s_status_calls = 0;
  s_buttons_seen_in_status = -1;
  // Closed before anything is sent, so the status request cannot slip through before the button
  // request arrives.
  s_status_gate_open = false;
  const Services services = threads_services();
  Zv_SimControl_SetServices(&services);
  // Both frames go out in one write. The websocket thread can then meet the button request while
  // the control thread is still held by the status request.
  ASSERT_TRUE(m_client.send_raw(
      m_client.encode_frame(1, true, R"({"jsonrpc":"2.0","method":"apps.status","id":1})") +
      m_client.encode_frame(1, true, R"({"jsonrpc":"2.0","method":"input.button","params":{"button":"up","pressed":"true"},"id":2})")));
  ASSERT_TRUE(zv::test::eventually([] { return s_status_calls.load() == 1; }));
  // The button request arrived while the status request ran: it must not overtake it.
  std::this_thread::sleep_for(50ms);
  // Still the reset value, so the button hook has not run. The pause before this gives a wrong
  // overtaking time to show itself.
  EXPECT_EQ(s_recorded.button, 99u);
  s_status_gate_open = true;
  // The answers must come in the order of the requests, although the second could have been
  // answered without the control thread.
  EXPECT_EQ(m_client.read_text(s_watchdog), R"({"jsonrpc":"2.0","result":[],"id":1})");
  EXPECT_EQ(m_client.read_text(s_watchdog), R"({"jsonrpc":"2.0","result":null,"id":2})");
  // 99 proves the order from inside the hook: when the status work went on past the gate, the
  // button had not yet been injected. The recorded 1 that follows shows it was injected
  // afterwards.
  EXPECT_EQ(s_buttons_seen_in_status.load(), 99);
  EXPECT_EQ(s_recorded.button, 1u);
  // With the control thread idle again, quick requests are answered directly again.
  EXPECT_TRUE(a_quick_request_is_answered_directly(
      [this](int id) { return call(button_request(id)); }));
}

TEST_F(SimControlTest, CompanionMessagesAreDecodedFromBase64BeforeDelivery) {
  const Services services = recording_services();
  Zv_SimControl_SetServices(&services);
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"appcomm.messaging.message","params":{"payload":"AQIDaGk="},"id":15})"),
            R"({"jsonrpc":"2.0","result":null,"id":15})");
  // "AQID" decodes to the bytes 1, 2 and 3, and "aGk=" to "hi". Five bytes are expected, three of
  // them unprintable, so the payload is delivered as raw bytes and not as text.
  EXPECT_EQ(s_recorded.delivered, std::string("\x01\x02\x03hi"));
  // A marker that an unwanted delivery would overwrite, even one with an empty or partly decoded
  // message.
  s_recorded.delivered = "untouched";
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"appcomm.messaging.message","params":{"payload":"not base64!"},"id":16})"),
            error_text(-32602, "Payload field not valid base64", "16"));
  EXPECT_EQ(s_recorded.delivered, "untouched");
}

TEST_F(SimControlTest, AppReferencesAreCheckedInOrder) {
  const Services services = recording_services();
  Zv_SimControl_SetServices(&services);
  const std::string installed = "0000002a-0000-4000-8000-000000d4e9a2";
  struct Case {
    std::string app;
    std::string answer;
  };
  // Each case gets one check further than the one before: installed, build id given, build id well
  // formed, build id equal, app running. Build ids are hexadecimal without a prefix, so "0xFF" is
  // invalid, while leading zeros up to 16 digits are accepted. The last refusal comes from the
  // stop itself and has code 1, not one of the JSON-RPC codes.
  const Case cases[] = {
      {R"({"uuid":"0000002b-0000-4000-8000-000000d4e9a2","buildID":"FF"})",
       error_text(-32602, "Request to control app not installed in simulator", "11")},
      {R"({"uuid":")" + installed + R"("})", error_text(-32602, "App buildID missing or too long", "11")},
      {R"({"uuid":")" + installed + R"(","buildID":"0xFF"})", error_text(-32602, "App buildID invalid", "11")},
      {R"({"uuid":")" + installed + R"(","buildID":"FE"})",
       error_text(-32602, "Request to control app with build ID different than installed version", "11")},
      {R"({"uuid":")" + installed + R"(","buildID":"00000000000000FF"})",
       error_text(1, "Request to stop app not currently running", "11")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"app.stop","params":{"app":)" + c.app + R"(},"id":11})"),
              c.answer);
  }
  // 5 is the local id given out by app_local_id, so the stop hook was handed the looked-up id.
  EXPECT_EQ(s_recorded.stopped, 5u);
}

TEST_F(SimControlTest, TransferFileNamesMayNotLeaveTheTransferFolder) {
  const Services services = recording_services();
  Zv_SimControl_SetServices(&services);
  const std::string app = R"({"uuid":"0000002a-0000-4000-8000-000000d4e9a2","buildID":"FF"})";
  // The fourfold backslash is two in the request text, which JSON decodes to one: the name the
  // server sees is a\b. The path sent with these names is a directory, which has an error text of
  // its own, so getting "Name field invalid" shows that the name is judged first.
  const char* names[] = {"../escape", "a/b", "a\\\\b", "..", "."};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"appcomm.file","params":{"app":)" + app +
                   R"(,"filename":")" + name + R"(","path":"/"},"id":12})"),
              error_text(-32602, "Name field invalid", "12"));
  }
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"appcomm.file","params":{"app":)" + app +
                 R"(,"filename":"log.txt","path":"/no/such/file"},"id":13})"),
            error_text(-32602, "Could not access provided path", "13"));
}

// What a front end names is opened without blocking and only a regular file of a bounded
// size is taken: a FIFO stalled the server for good, a device never ended.
TEST_F(SimControlTest, TransferTakesOnlyARegularFileOfBoundedSize) {
  const Services services = recording_services();
  Zv_SimControl_SetServices(&services);
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/zv_appcomm_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string fifo = dir + "/fifo";
  // Nobody opens the other end, so an ordinary blocking open for reading would wait on it without
  // end.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string plain = dir + "/log.txt";
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the server opens the file.
  std::ofstream(plain) << "lines";
  const std::string large = dir + "/large.bin";
  // Creates an empty file first, since resize_file needs an existing one.
  std::ofstream(large).close();
  // One byte over the limit: 10 * 1024 * 1024 is 10485760, which largest.bin has exactly and which
  // is accepted, while 10485761 is refused.
  std::filesystem::resize_file(large, 10 * 1024 * 1024 + 1);  // sparse
  const std::string largest = dir + "/largest.bin";
  std::ofstream(largest).close();
  std::filesystem::resize_file(largest, 10 * 1024 * 1024);
  struct Case {
    std::string path;
    std::string answer;
  };
  const Case cases[] = {
      {fifo, error_text(-32602, "Provided path is not a regular file", "15")},
      {"/dev/zero", error_text(-32602, "Provided path is not a regular file", "15")},
      {dir, error_text(-32602, "Provided path is not a regular file", "15")},
      {large, error_text(-32602, "Provided file is too large", "15")},
      {largest, R"({"jsonrpc":"2.0","result":null,"id":15})"},
      {plain, R"({"jsonrpc":"2.0","result":null,"id":15})"},
  };
  const std::string app = R"({"uuid":"0000002a-0000-4000-8000-000000d4e9a2","buildID":"FF"})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"appcomm.file","params":{"app":)" + app +
                   R"(,"filename":"log.txt","path":")" + c.path + R"("},"id":15})"),
              c.answer);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(SimControlTest, NewerFrontEndReplacesTheCurrentOne) {
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"initialize","params":{},"id":1})").substr(0, 30),
            R"({"jsonrpc":"2.0","result":{"di)");
  // Connecting is enough to take over; the newer front end has not sent anything when the older
  // one is closed.
  RawWsPeer newer;
  ASSERT_TRUE(newer.connect(port(), "/", s_watchdog));
  // The older front end's connection is closed and ends.
  const auto frame = m_client.read_frame(s_watchdog);
  ASSERT_TRUE(frame.has_value());
  // Opcode 8 is a close frame. The server says goodbye properly, and the end of the stream is
  // expected once the client has answered with a close of its own.
  EXPECT_EQ(frame->opcode, 8);
  ASSERT_TRUE(m_client.send_close(1000, ""));
  EXPECT_TRUE(m_client.wait_eof(s_watchdog));
  ASSERT_TRUE(newer.send_text(R"({"jsonrpc":"2.0","method":"no.such","id":2})"));
  EXPECT_EQ(newer.read_text(s_watchdog), error_text(-32601, "Method Not Found", "2"));
  EXPECT_EQ(Zv_SimControl_GetClientCount(), 1u);
  // The older front end had initialized, but that does not carry over: the newer one counts as
  // connected only, and would have to send initialize itself to get frames.
  EXPECT_EQ(Zv_SimControl_GetFrameState(), kzv_simcontrol_front_end_connected);
  // When the newer one leaves, nobody is connected.
  ASSERT_TRUE(newer.send_close(1000, ""));
  EXPECT_TRUE(newer.wait_eof(s_watchdog));
  RawWsPeer probe;  // a later front end is answered, so the close has been processed
  ASSERT_TRUE(probe.connect(port(), "/", s_watchdog));
  ASSERT_TRUE(probe.send_text(R"({"jsonrpc":"2.0","method":"no.such","id":3})"));
  EXPECT_EQ(probe.read_text(s_watchdog), error_text(-32601, "Method Not Found", "3"));
  // One, not two: the front end that left is no longer counted, and the probe is.
  EXPECT_EQ(Zv_SimControl_GetClientCount(), 1u);
}

TEST_F(SimControlTest, SensorStartsAndStopsBecomeRequestsToTheFrontEnd) {
  // Once the front end has been answered, the server knows it as its client.
  ASSERT_EQ(call(R"({"jsonrpc":"2.0","method":"no.such","id":1})"),
            error_text(-32601, "Method Not Found", "1"));
  const int32_t app_queue = Zv_Vos_MsgQueueCreate("sensapp", 16, 24);
  ASSERT_GT(app_queue, 0);
  // One handle serves all the hub sensors: a start fills it and the matching stop closes with it.
  // That works because each case is stopped before the next one starts.
  ZvHandle hub_handle = 0;
  // Returns the step to be run later. The sensor and rate are captured by value, as these
  // parameters are gone once this outer lambda returns; the queue and the handle are captured by
  // reference and live as long as the test body.
  const auto hub_start = [&](uint32_t sensor, uint32_t rate) {
    return [&, sensor, rate] {
      ASSERT_EQ(Zv_ServiceSensorHub_Open(sensor, app_queue, Zv_Vos_ProcessGetCurrentId(), rate,
                                         &hub_handle),
                kzv_ok);
      ASSERT_EQ(Zv_ServiceSensorHub_Start(sensor), kzv_ok);
    };
  };
  // Undoes the start in reverse order: the sensor is stopped first and its registration closed
  // after.
  const auto hub_stop = [&](uint32_t sensor) {
    return [&, sensor] {
      ASSERT_EQ(Zv_ServiceSensorHub_Stop(sensor), kzv_ok);
      ASSERT_EQ(Zv_ServiceSensorHub_Close(sensor, Zv_Vos_ProcessGetCurrentId(), hub_handle),
                kzv_ok);
    };
  };
  struct Case {
    const char* sensor;
    std::function<void()> start;
    std::function<void()> stop;
    // The options as JSON text. The three hub sensors pass on the rate they were opened with; the
    // others have no rate and send an empty object.
    std::string start_options;
  };
  const Case cases[] = {
      {"accelerometer", hub_start(kzv_sensor_accelerometer, 50),
       hub_stop(kzv_sensor_accelerometer), R"({"frequency":50})"},
      {"gyroscope", hub_start(kzv_sensor_gyroscope, 25), hub_stop(kzv_sensor_gyroscope),
       R"({"frequency":25})"},
      {"orientation", hub_start(kzv_sensor_orientation, 100), hub_stop(kzv_sensor_orientation),
       R"({"frequency":100})"},
      {"hrm", [] { ASSERT_EQ(Zv_ServiceHrm_Start(), kzv_ok); },
       [] { ASSERT_EQ(Zv_ServiceHrm_Stop(), kzv_ok); }, "{}"},
      {"barometer", [&] { ASSERT_EQ(Zv_ServiceAlt_Start(app_queue), kzv_ok); },
       [] { ASSERT_EQ(Zv_ServiceAlt_Stop(), kzv_ok); }, "{}"},
      {"bodypresence", [] { ASSERT_EQ(Zv_ServiceOffwrist_Start(), kzv_ok); },
       [] { ASSERT_EQ(Zv_ServiceOffwrist_Stop(), kzv_ok); }, "{}"},
      {"gps", [] { ASSERT_EQ(Zv_ServiceConnGps_Start(), kzv_ok); },
       [] { ASSERT_EQ(Zv_ServiceConnGps_Stop(), kzv_ok); }, "{}"},
  };
  // The request with its id member left out; the ids count up from one request to the next.
  int last_id = -1;
  // Reads one request from the server and returns it without its id, so that the cases can compare
  // fixed text. A message that does not have the expected form comes back unchanged and fails the
  // comparison with its own text.
  const auto next_request = [&]() -> std::string {
    const std::string text = m_client.read_text(s_watchdog).value_or("(nothing)");
    std::smatch match;
    // The greedy first group runs up to the last "id" member, and the closing brace is outside
    // both groups. For ...,"params":{},"id":7} the groups are ...,"params":{} and 7, so the brace
    // has to be added back.
    if (!std::regex_match(text, match, std::regex(R"((.*),"id":(\d+)\})"))) return text;
    const int id = std::stoi(match[2].str());
    // The ids must rise but need not be consecutive. Starting from -1 allows the first to be 0.
    EXPECT_GT(id, last_id);
    last_id = id;
    return match[1].str() + "}";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sensor);
    c.start();
    // Read before the sensor is stopped, so the start request is shown to come from the start
    // alone.
    EXPECT_EQ(next_request(), R"({"jsonrpc":"2.0","method":"sensor.start","params":{"sensor":")" +
                                  std::string(c.sensor) + R"(","options":)" + c.start_options +
                                  "}}");
    c.stop();
    EXPECT_EQ(next_request(), R"({"jsonrpc":"2.0","method":"sensor.stop","params":{"sensor":")" +
                                  std::string(c.sensor) + R"(","options":{}}})");
  }
  // The front end's answers to these requests are not awaited: nothing comes back for one.
  ASSERT_TRUE(m_client.send_text(R"({"jsonrpc":"2.0","result":null,"id":)" +
                                 std::to_string(last_id) + "}"));
  // The next text message has to be the answer to request 2. An answer to the response sent just
  // before it would arrive here first and fail the comparison.
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","method":"no.such","id":2})"),
            error_text(-32601, "Method Not Found", "2"));
  (void)Zv_Vos_MsgQueueDelete(app_queue);
}

TEST_F(SimControlTest, BinaryMessageThatIsNotUtf8IsAParseError) {
  // Text frames that are not UTF-8 never reach the server (1007); binary ones are parsed.
  ASSERT_TRUE(m_client.send_frame(2, true, "{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"id\":\"\xff\"}"));
  EXPECT_EQ(m_client.read_text(s_watchdog), error_text(-32700, "Parse Error", "null"));
}

TEST_F(SimControlTest, BurstsOfRequestsInOneWriteAreAllAnsweredInOrder) {
  int id = 0;
  // The ids run on through the rounds: 0 to 15, 16 to 55 and 56 to 255. An answer missing or
  // doubled in one round would upset the next.
  for (const int count : {16, 40, 200}) {
    SCOPED_TRACE(count);
    std::string burst;
    const int first = id;
    for (int i = 0; i < count; ++i) {
      burst += m_client.encode_frame(
          1, true, R"({"jsonrpc":"2.0","method":"initialize","id":)" + std::to_string(id++) + "}");
    }
    ASSERT_TRUE(m_client.send_raw(burst));
    for (int i = first; i < id; ++i) {
      // Ends the test at the first gap; going on would cost a full watchdog wait for each answer
      // still missing.
      ASSERT_EQ(m_client.read_text(s_watchdog).value_or("(no answer)"),
                error_text(-32602, "Invalid Params", std::to_string(i)));
    }
  }
}

TEST_F(SimControlTest, FrontEndThatReadsLateGetsEveryAnswer) {
  // 400 requests whose ids make 100 KB answers: far more than may wait to be written.
  RawWsPeer slow;
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  // The upgrade request is written out by hand here. 101 is the HTTP status for a completed switch
  // to the websocket protocol.
  ASSERT_EQ(slow.handshake(port(),
                           "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: " + key +
                               "\r\nSec-WebSocket-Version: 13\r\n\r\n",
                           s_watchdog, 65536),
            101);
  constexpr int count = 400;
  // Each id is this padding followed by the request's number, and the server returns ids whole.
  // 400 answers of about 100 KB make some 40 MB that the server cannot hand over until the client
  // reads.
  const std::string padding(100000, 'i');
  std::atomic<int> written{0};
  // Writes on a thread of its own because send_text may block once the server stops reading. The
  // thread that has to read the answers must not be caught in that wait.
  std::thread writer([&] {
    for (int i = 0; i < count; ++i) {
      if (!slow.send_text(R"({"jsonrpc":"2.0","method":"initialize","id":")" + padding +
                          std::to_string(i) + R"("})")) {
        return;
      }
      // The number of requests fully handed over, so the loop below can tell progress from a
      // standstill.
      written.store(i + 1);
    }
  });
  // Reading starts once the writer is done or has been held up for a while (the server stops
  // reading a front end that does not read its answers); either way nothing may be lost.
  for (int last = -1; written.load() < count && written.load() != last;) {
    last = written.load();
    std::this_thread::sleep_for(500ms);
  }
  for (int i = 0; i < count; ++i) {
    const auto answer = slow.read_text(s_watchdog);
    ASSERT_TRUE(answer.has_value()) << "answer " << i << " of " << count << " is missing";
    ASSERT_EQ(*answer, error_text(-32602, "Invalid Params",
                                  "\"" + padding + std::to_string(i) + "\""));
  }
  // Each answer read stands for a request already sent, so after the loop the writer has nothing
  // left to wait for.
  writer.join();
}

TEST_F(SimControlTest, OversizedMessageClosesTheFrontEndWith1009) {
  // One byte over the limit. The content is blanks, which at an allowed size would be a matter for
  // the parser; here the length alone decides.
  ASSERT_TRUE(m_client.send_text(std::string(kzv_simcontrol_max_message + 1, ' ')));
  const auto frame = m_client.read_frame(s_watchdog);
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(frame->opcode, 8);
  // 1009 is the websocket close code for a message that is too big. The front end gets this in
  // place of a JSON-RPC error.
  EXPECT_EQ(frame->close_code(), 1009);
}

}  // namespace
